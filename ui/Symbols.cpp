#include "ui/Symbols.h"

#include <array>
#include <memory>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace halterby::ui {

namespace {

// Freedesktop icon-theme names for the symbols that have one with the same meaning.
constexpr std::array<std::pair<std::string_view, const char*>, 16> kThemeNames = {{
    {"house", "go-home"},
    {"info.circle", "help-about"},
    {"gear", "preferences-system"},
    {"paintbrush", "preferences-desktop-theme"},
    {"command", "preferences-desktop-keyboard-shortcuts"},
    {"lock.shield", "security-high"},
    {"person.crop.rectangle.stack", "system-users"},
    {"display", "video-display"},
    {"lock.fill", "changes-prevent"},
    {"lock.open", "changes-allow"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"questionmark.circle", "dialog-question"},
    {"magnifyingglass", "edit-find"},
    {"plus", "list-add"},
    {"minus", "list-remove"},
    {"xmark.circle", "edit-clear"},
}};

/// Draws an SVG at whatever size is asked for, sharp at every size and device pixel ratio;
/// a disabled icon is drawn faded. On a selected or highlighted row (a list's selection, a
/// menu's item under the pointer) it draws `onHighlight` where one is given, so that it takes
/// that row's text colour. Where the same drawing is installed in the icon theme, the icon
/// carries that name: a menu shown by another program (a tray host showing the tray menu over
/// D-Bus) then draws the theme's picture in the colours of each of its rows, which one picture
/// sent along could not follow.
class SvgIconEngine final : public QIconEngine {
public:
    explicit SvgIconEngine(QByteArray svg, qreal opacity = 1.0, QByteArray onHighlight = {},
                           QString themeName = {})
        : svg_(std::move(svg)),
          onHighlight_(std::move(onHighlight)),
          themeName_(std::move(themeName)),
          opacity_(opacity) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const bool highlighted = mode == QIcon::Selected || mode == QIcon::Active;
        QSvgRenderer renderer(highlighted && !onHighlight_.isEmpty() ? onHighlight_ : svg_);
        if (!renderer.isValid()) return;
        painter->save();
        painter->setOpacity(painter->opacity() * opacity_ * (mode == QIcon::Disabled ? 0.35 : 1.0));
        // Keep the drawing's proportions, centred in the rectangle.
        QSizeF size = renderer.defaultSize();
        size.scale(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.x() + (rect.width() - size.width()) / 2,
                            rect.y() + (rect.height() - size.height()) / 2, size.width(), size.height());
        renderer.render(painter, target);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), pixmap.size()), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        // What a tray host asks for a list of pictures (StatusNotifierItem) is offered these.
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }

    QIconEngine* clone() const override {
        return new SvgIconEngine(svg_, opacity_, onHighlight_, themeName_);
    }
    QString key() const override { return QStringLiteral("halterby-svg"); }
    QString iconName() override { return themeName_; }

private:
    QByteArray svg_;
    QByteArray onHighlight_;
    QString themeName_;
    qreal opacity_;
};

QByteArray readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString symbolPath(std::string_view name) {
    return QStringLiteral(":/symbols/") +
           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QStringLiteral(".svg");
}

QIcon svgIcon(QByteArray svg, qreal opacity = 1.0) {
    if (svg.isEmpty()) return {};
    return QIcon(new SvgIconEngine(std::move(svg), opacity));
}

}  // namespace

QString symbolicThemeName(std::string_view name) {
    QString themed = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    themed.replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral("halterby-") + themed + QStringLiteral("-symbolic");
}

bool hasOwnSymbol(std::string_view name) {
    return QFile::exists(symbolPath(name));
}

QIcon symbol(std::string_view name) {
    for (const auto& [symbolName, themeName] : kThemeNames) {
        if (symbolName == name && QIcon::hasThemeIcon(QString::fromLatin1(themeName))) {
            return QIcon::fromTheme(QString::fromLatin1(themeName));
        }
    }
    // Drawn in the text colour, and in the highlighted text colour on a highlighted row.
    QByteArray svg = readResource(symbolPath(name));
    if (svg.isEmpty()) return {};
    QByteArray onHighlight = svg;
    const QPalette palette = QApplication::palette();
    svg.replace("#000000", palette.color(QPalette::WindowText).name(QColor::HexRgb).toLatin1());
    onHighlight.replace("#000000", palette.color(QPalette::HighlightedText).name(QColor::HexRgb).toLatin1());
    QString themeName = symbolicThemeName(name);
    if (!QIcon::hasThemeIcon(themeName)) themeName.clear();
    return QIcon(new SvgIconEngine(std::move(svg), 1.0, std::move(onHighlight), std::move(themeName)));
}

QIcon symbol(std::string_view name, const QColor& color) {
    QByteArray svg = readResource(symbolPath(name));
    // The drawings are in black, their one colour to replace; the colour's opacity becomes the
    // whole drawing's, so overlapping strokes do not darken.
    svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
    return svgIcon(std::move(svg), color.alphaF());
}

QIcon trayIcon(TrayState state, std::optional<Appearance> appearance) {
    return svgIcon(readResource(QString::fromStdString(trayIconPath(state, appearance))));
}

}  // namespace halterby::ui
