/*
 * Shows the stored profiles in a list beside a form for the selected one, and adds or deletes
 * profiles. selectedID_ is the one record of the selection; the list's current row, the minus
 * button and the right pane are all set from it. A settings change rebuilds the list and checks
 * the form, while a click in the list goes through select. Code that changes the list blocks its
 * signals first, so that a rebuild is not taken for a choice by the user.
 */
#include "ui/ProfilesView.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/common/UnicodeText.h"
#include "ui/ApplicationPickerDialog.h"
#include "ui/Binding.h"
#include "ui/ProfileDetailView.h"
#include "ui/ProfileRow.h"
#include "ui/Style.h"
#include "ui/Symbols.h"
#include "ui/WindowPickerView.h"

namespace halterby::ui {

namespace {

// Holds the profile's id as text. showProfiles writes it; the list's handler and select read it
// back.
constexpr int kIdRole = Qt::UserRole;

// False both when nothing is selected and when the selected profile is no longer stored.
bool isStored(const Settings& settings, const std::optional<Uuid>& id) {
    return id && std::any_of(settings.profiles.begin(), settings.profiles.end(),
                             [&id](const Profile& profile) { return profile.id == *id; });
}

// These buttons show only a picture, so the same words serve as tooltip and as the name a screen
// reader speaks.
QToolButton* barButton(const char* symbolName, const QString& name, const QString& accessibleName) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(symbol(symbolName));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

}  // namespace

ProfilesView::ProfilesView(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("profiles"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    // Creates the list and the minus button, so it has to run before the follow calls below, whose
    // callbacks use them.
    splitter->addWidget(leftPane());
    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("profileDetailPane"));
    rightPane_ = new QVBoxLayout(right);
    rightPane_->setContentsMargins(0, 0, 0, 0);
    // The empty panel stays in this layout for good; showDetail hides it while a form takes its
    // place.
    rightPane_->addWidget(emptyState_ = emptyState());
    splitter->addWidget(right);
    // When the window grows, the extra width goes to the right pane alone.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // At the window's smallest the form needs the room more than the list of names does; the
    // splitter lets the user move the line.
    splitter->setSizes({listWidth, 10000});
    layout->addWidget(splitter);

    follow<Settings>(this, observed(context_.appState.settingsStore), [this](const Settings& settings) {
        showProfiles(settings);
        showDetail(settings);
    });
    // A window brought to the front may be the first of its application: the marks of the
    // profiles no running window has are read again.
    follow(this, context_.appState.focusMonitor.frontmostBundleID, [this](const std::optional<std::string>&) {
        showProfiles(context_.appState.settingsStore.settings());
    });
}

QWidget* ProfilesView::leftPane() {
    auto* pane = new QFrame;
    pane->setObjectName(QStringLiteral("profileListPane"));
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setMinimumWidth(minimumListWidth);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("profileList"));
    list_->setAccessibleName(QStringLiteral("Profiles"));
    list_->setFrameShape(QFrame::NoFrame);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        // Having no current row is not taken as a deselection; selectedID_ is cleared only by code
        // that means to.
        if (current == nullptr) return;
        select(Uuid::parse(current->data(kIdRole).toString().toStdString()));
    });
    layout->addWidget(list_, 1);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("profileBar"));
    bar->setFrameShape(QFrame::NoFrame);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Button);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(4);
    auto* plus = barButton("plus", QStringLiteral("addProfile"), QStringLiteral("Add profile"));
    connect(plus, &QToolButton::clicked, this, [this] { addProfile(Profile::makeNew()); });
    minus_ = barButton("minus", QStringLiteral("deleteProfile"), QStringLiteral("Delete profile"));
    // Off until something is selected; select and showDetail both set it from selectedID_.
    minus_->setEnabled(false);
    connect(minus_, &QToolButton::clicked, this, [this] { deleteSelected(); });
    auto* pick = new QPushButton(QStringLiteral("Pick app\u2026"));
    pick->setObjectName(QStringLiteral("pickApp"));
    pick->setFlat(true);
    connect(pick, &QPushButton::clicked, this, [this] { pickApp(); });
    buttons->addWidget(plus);
    buttons->addWidget(minus_);
    auto* fromWindow = new QPushButton(QStringLiteral("From window\u2026"));
    fromWindow->setObjectName(QStringLiteral("profileFromWindow"));
    fromWindow->setFlat(true);
    fromWindow->setToolTip(QStringLiteral("Make a profile for the application of a running window"));
    connect(fromWindow, &QPushButton::clicked, this, [this] { pickWindow(); });
    buttons->addStretch();
    buttons->addWidget(fromWindow);
    buttons->addWidget(pick);
    layout->addWidget(bar);
    return pane;
}

QWidget* ProfilesView::emptyState() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("noProfileSelected"));
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(10);
    layout->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(symbol("person.crop.rectangle.stack", colors::secondary()).pixmap(44, 44));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* title = label(QStringLiteral("No profile selected"), TextStyle::title3, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* description =
        label(QStringLiteral("Profiles auto-apply confinement when a specific app gets focus. "
                             "Pick an app to get started."),
              TextStyle::callout, QFont::Normal, true);
    description->setAlignment(Qt::AlignCenter);
    layout->addWidget(description);
    layout->addStretch();
    return panel;
}

void ProfilesView::addProfile(Profile profile) {
    // Copied first, because the profile is moved into the store before the id is used again.
    const Uuid id = profile.id;
    // Selected first, so the list that the store's change rebuilds marks it.
    selectedID_ = id;
    context_.appState.profileStore.add(std::move(profile));
    // Brings the list, the minus button and the form in line with the new id. If the store's
    // change already opened the form, showDetail leaves it alone.
    select(id);
}

void ProfilesView::deleteSelected() {
    if (!selectedID_) return;
    // A copy is needed, as the reset on the next line empties selectedID_. That reset comes before
    // the removal so that a rebuild caused by the store no longer sees the deleted profile as
    // selected.
    const Uuid id = *selectedID_;
    selectedID_.reset();
    context_.appState.profileStore.remove(id);
    select(std::nullopt);
}

void ProfilesView::pickApp() {
    // One dialog at a time: a second click brings the open one forward. The finished handler
    // clears picker_, so the next click makes a new one.
    if (picker_ != nullptr) {
        picker_->raise();
        return;
    }
    auto* picker = new ApplicationPickerDialog(context_.applications, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker_ = picker;
    connect(picker, &QDialog::finished, this, [this, picker](int result) {
        picker_ = nullptr;
        // Cancelling adds nothing, and neither does accepting without a chosen file. The dialog
        // can still be read here, since Qt deletes it later from the event loop.
        if (result != QDialog::Accepted || !picker->chosenFile()) return;
        addProfile(
            Profile::forApplication(*picker->chosenFile(), context_.applications.applicationDirectories()));
    });
    // Returns at once rather than waiting for the user, so the result arrives only through the
    // handler above.
    picker->open();
}

void ProfilesView::pickWindow() {
    // Built on first use and then kept, unlike the application dialog. The title and the callback
    // are therefore set once, but the picker is refreshed at each opening.
    if (windowPicker_ == nullptr) {
        windowPicker_ = new WindowPickerView(context_, this);
        windowPicker_->chooseFor(
            QStringLiteral("Pick a window for a profile"),
            [this](const WindowInfo& window) { addProfile(Profile::forWindow(window)); });
    }
    windowPicker_->refresh(false);
    windowPicker_->present();
}

// The one path for changing the selection outside a rebuild. It takes nullopt for none, marks the
// matching row and then lets showDetail swap the right pane.
void ProfilesView::select(std::optional<Uuid> id) {
    selectedID_ = std::move(id);
    minus_->setEnabled(selectedID_.has_value());
    const Settings& settings = context_.appState.settingsStore.settings();
    {
        // Without this, setting the current row would call the list's handler, which calls select
        // again.
        const QSignalBlocker quiet(list_);
        // Cleared first, so that no old row stays current when the id is empty or not in the list.
        list_->setCurrentItem(nullptr);
        for (int row = 0; row < list_->count() && selectedID_; ++row) {
            if (list_->item(row)->data(kIdRole).toString().toStdString() == selectedID_->string())
                list_->setCurrentRow(row);
        }
    }
    showDetail(settings);
}

// Rebuilds every row from the settings and marks the selected one again. Blocking the signals
// matters from the start: clearing the list changes its current item too.
void ProfilesView::showProfiles(const Settings& settings) {
    const QSignalBlocker quiet(list_);
    list_->clear();
    std::vector<std::string> running;
    // With no profiles there is nothing to mark, so the windows are not listed at all.
    if (!settings.profiles.empty()) {
        for (const WindowInfo& window : context_.appState.windowService.enumerate()) {
            // Windows without an ID are left out. An application with three windows adds its ID
            // three times, which does no harm, as only a single match is asked for below.
            if (window.bundleIdentifier) running.push_back(*window.bundleIdentifier);
        }
    }
    // A profile with an empty ID counts as not running whatever is open, which agrees with the
    // text its mark shows.
    for (const Profile& profile : settings.profiles) {
        // Compared as the focus handler compares them.
        const bool isRunning = !profile.bundleIdentifier.empty() &&
                               std::any_of(running.begin(), running.end(), [&](const std::string& id) {
                                   return sameText(id, profile.bundleIdentifier);
                               });
        auto* item = new QListWidgetItem(list_);
        item->setData(kIdRole, QString::fromStdString(profile.id.string()));
        item->setData(Qt::AccessibleTextRole, QString::fromStdString(profile.name));
        auto* row = new ProfileRow(profile, isRunning);
        // The item does not take its height from the widget placed in it, so the row's size is
        // handed over. setItemWidget then makes the list the row's owner.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
        if (selectedID_ && profile.id == *selectedID_) list_->setCurrentItem(item);
    }
}

void ProfilesView::showDetail(const Settings& settings) {
    minus_->setEnabled(selectedID_.has_value());
    // Nothing to show: the form is dropped and the empty panel comes back.
    if (!isStored(settings, selectedID_)) {
        if (detail_ != nullptr) {
            detail_->hide();
            // The form lives on until control returns to the event loop, so it is hidden at once
            // and the pointer is cleared.
            detail_->deleteLater();
            detail_ = nullptr;
        }
        emptyState_->show();
        return;
    }
    // Each keystroke in the form changes the settings and leads here. Keeping the form for the
    // same id preserves the cursor and the focus, and the form follows the stored values by
    // itself.
    if (detail_ != nullptr && detail_->profileID() == *selectedID_) return;
    if (detail_ != nullptr) {
        detail_->hide();
        detail_->deleteLater();
    }
    emptyState_->hide();
    // A form is bound to one id for life, so going from one profile to another replaces it rather
    // than refilling it.
    detail_ = new ProfileDetailView(context_, *selectedID_);
    rightPane_->addWidget(detail_);
}

}  // namespace halterby::ui
