/*
 * Lists the installed applications with a search field and ends with the desktop file of the one
 * picked, or of one found by browsing. Typing runs filter, which hides rows instead of removing
 * them, so the code that uses the current item also checks that it is visible. The list, the
 * Choose button and Browse all end in choose, which stores the file and accepts the dialog. Each
 * row carries its index into applications_, which must keep its order while the dialog lives.
 */
#include "ui/ApplicationPickerDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Style.h"

namespace halterby::ui {

namespace {

QString shownName(const InstalledApplication& application) {
    if (!application.name.empty()) return QString::fromStdString(application.name);
    return QString::fromStdString(application.file.stem().string());
}

// An icon is given either as an absolute path or as a name to look up in the icon theme. A path is
// checked first, since an icon made from a missing file would draw nothing instead of the
// fallback.
QIcon iconOf(const InstalledApplication& application) {
    static const QIcon fallback = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    const QString icon = QString::fromStdString(application.icon);
    if (icon.isEmpty()) return fallback;
    if (QFileInfo(icon).isAbsolute()) return QFileInfo::exists(icon) ? QIcon(icon) : fallback;
    return QIcon::fromTheme(icon, fallback);
}

// Blocks until the file dialog closes; cancelling gives an empty name, returned as nullopt.
std::optional<std::filesystem::path> askForDesktopFile(QWidget* parent) {
    const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a desktop entry"),
                                                      QStringLiteral("/usr/share/applications"),
                                                      QStringLiteral("Desktop entries (*.desktop)"));
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

}  // namespace

ApplicationPickerDialog::ApplicationPickerDialog(InstalledApplications& applications, QWidget* parent)
    : QDialog(parent), applications_(applications.installedApplications()) {
    setObjectName(QStringLiteral("applicationPicker"));
    setWindowTitle(QStringLiteral("Pick app"));
    resize(420, 480);
    // Browse calls through this member, so another function can be put in its place after
    // construction. The handler takes an empty one as a cancelled choice.
    chooseFile = [this] { return askForDesktopFile(this); };

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(QStringLiteral("Pick an app to create a profile for"), TextStyle::body));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(QStringLiteral("Search applications"));
    // Sends the field's key presses through eventFilter first, where Down and Page Down are picked
    // out.
    search_->installEventFilter(this);
    layout->addWidget(search_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("applications"));
    list_->setAccessibleName(QStringLiteral("Applications"));
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    for (std::size_t i = 0; i < applications_.size(); ++i) {
        auto* item = new QListWidgetItem(iconOf(applications_[i]), shownName(applications_[i]), list_);
        // filter and chooseItem find the application by this index, not by the row or the shown
        // text, which two applications may share.
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
        item->setToolTip(QString::fromStdString(applications_[i].id));
    }
    layout->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox;
    auto* browse = buttons->addButton(QStringLiteral("Browse\u2026"), QDialogButtonBox::ActionRole);
    browse->setObjectName(QStringLiteral("browse"));
    choose_ = buttons->addButton(QStringLiteral("Choose"), QDialogButtonBox::AcceptRole);
    choose_->setObjectName(QStringLiteral("choose"));
    // Nothing is current yet; the button is enabled once a visible item becomes current.
    choose_->setEnabled(false);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& search) { filter(search); });
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        choose_->setEnabled(current != nullptr && !current->isHidden());
    });
    // Shared by activating an item and by the Choose button. The button passes the current item,
    // which may be null.
    const auto chooseItem = [this](QListWidgetItem* item) {
        if (item == nullptr || item->isHidden()) return;
        choose(applications_.at(item->data(Qt::UserRole).toULongLong()).file);
    };
    connect(list_, &QListWidget::itemActivated, this, chooseItem);
    connect(choose_, &QPushButton::clicked, this, [this, chooseItem] { chooseItem(list_->currentItem()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        // Without a file the picker stays open, so the user can go back to the list.
        if (auto file = chooseFile ? chooseFile() : std::nullopt) choose(std::move(file));
    });
    search_->setFocus();
}

// Moves the focus from the search field to the list. A visible current item is kept; otherwise the
// first visible row becomes current, as when nothing has been typed yet. With no match the focus
// moves but nothing is selected.
bool ApplicationPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    // Down (or Page Down) from the search goes on into what it found, as in a completer.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_PageDown) {
            if (list_->currentItem() == nullptr || list_->currentItem()->isHidden()) {
                for (int row = 0; row < list_->count(); ++row) {
                    if (!list_->item(row)->isHidden()) {
                        list_->setCurrentRow(row);
                        break;
                    }
                }
            }
            list_->setFocus(Qt::TabFocusReason);
            // Consumed, so the search field does not handle the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Shows the rows whose name or id contains the search text, ignoring case and spaces around it; an
// empty search shows them all. The first match in list order becomes current.
void ApplicationPickerDialog::filter(const QString& search) {
    const QString wanted = search.trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const auto& application = applications_.at(item->data(Qt::UserRole).toULongLong());
        const bool matches = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive) ||
                             QString::fromStdString(application.id).contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!matches);
        if (matches && firstShown == nullptr) firstShown = item;
    }
    // Return takes the best match without a trip to the list.
    list_->setCurrentItem(firstShown);
    // Set here too, since currentItemChanged is not emitted when the first match was current
    // already.
    choose_->setEnabled(firstShown != nullptr);
}

// The file is stored before accept(), so whoever reacts to the dialog's acceptance finds it in
// place. Cancelling goes through reject and leaves chosen_ untouched.
void ApplicationPickerDialog::choose(std::optional<std::filesystem::path> file) {
    chosen_ = std::move(file);
    accept();
}

}  // namespace halterby::ui
