#include "app/QtDesktopPorts.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/linux/DBusConnection.h"

namespace halterby::app {

std::optional<Image> QtResourceImages::loadImage(std::string_view name) {
    const QString path = QStringLiteral(":/icons/") +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                         QStringLiteral(".png");
    // Named as what it is and not guessed at: guessing loads every image format plugin to ask
    // each whether it knows the picture.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QImage loaded = reader.read();
    if (loaded.isNull()) return std::nullopt;
    // Images are premultiplied throughout, as window captures come from the server; converted
    // where the picture lies, then copied once, row by row only where rows are padded.
    loaded.convertTo(QImage::Format_ARGB32_Premultiplied);
    Image image;
    image.width = loaded.width();
    image.height = loaded.height();
    const auto width = static_cast<std::size_t>(loaded.width());
    if (loaded.bytesPerLine() == static_cast<qsizetype>(width * sizeof(QRgb))) {
        const auto* first = reinterpret_cast<const QRgb*>(loaded.constBits());
        image.pixels.assign(first, first + width * static_cast<std::size_t>(loaded.height()));
        return image;
    }
    image.pixels.reserve(width * static_cast<std::size_t>(loaded.height()));
    for (int y = 0; y < loaded.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(loaded.constScanLine(y));
        image.pixels.insert(image.pixels.end(), line, line + width);
    }
    return image;
}

void QtApplicationIcon::setApplicationIcon(const Image& image) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    QImage picture(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                   QImage::Format_ARGB32_Premultiplied);
    // The pixmap may keep sharing the image it is made from, so it gets pixels of its own; made
    // from a temporary, the pixmap takes that copy over instead of copying it again.
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture.copy())));
}

DBusPump::DBusPump(desktop::DBusConnection& connection, QObject* parent)
    : QObject(parent), connection_(connection) {
    const int fd = connection_.fileDescriptor();
    if (fd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { pump(); });
    }
    // A call the program makes and waits for reads whatever else arrives meanwhile (a method
    // call from halterbyctl, a signal) into sd-bus's own queue, and the socket then wakes no
    // one: so whatever is queued is handled before the loop goes to sleep. When nothing is,
    // that costs one read that finds nothing.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!notifier_ || notifier_->isEnabled()) pump();
        });
    }
    QTimer::singleShot(0, this, [this] { pump(); });
}

DBusPump::~DBusPump() = default;

void DBusPump::pump() {
    if (isBroken_ || connection_.processPending()) return;
    // A broken bus stays broken: stop watching it rather than wake for it forever.
    isBroken_ = true;
    if (notifier_) notifier_->setEnabled(false);
    // Not from inside the connection's own handling, which what is told may tear down.
    QTimer::singleShot(0, this, [this] {
        if (onBroken) onBroken();
    });
}

}  // namespace halterby::app
