/*
 * Shows one stored profile as a form and writes each user edit back. Only the profile's id is
 * kept, never a copy: edit looks the profile up, changes a copy and hands it to the profile store,
 * while showProfile fills the widgets whenever the settings change. To keep this circle from
 * feeding itself, the widgets are connected through signals that only user input sends, not
 * through those that also follow a value set by code.
 */
#include "ui/ProfileDetailView.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/Accessibility.h"
#include "ui/Binding.h"
#include "ui/Symbols.h"
#include "ui/WrappingCheckBox.h"

namespace halterby::ui {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Returns null when no profile has the id. The pointer leads into the settings' own list, so use
// it before that list can change.
const Profile* storedProfile(const Settings& settings, const Uuid& id) {
    const auto found = std::find_if(settings.profiles.begin(), settings.profiles.end(),
                                    [&id](const Profile& profile) { return profile.id == id; });
    return found == settings.profiles.end() ? nullptr : &*found;
}

}  // namespace

ProfileDetailView::ProfileDetailView(UiContext& context, const Uuid& id, QWidget* parent)
    : QWidget(parent), context_(context), id_(id) {
    setObjectName(QStringLiteral("profileDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 0, 16);
    layout->setSpacing(16);
    layout->addWidget(identitySection());
    layout->addWidget(behaviorSection());
    layout->addStretch();
    // Comes after both sections are built, since showProfile uses their widgets. When the profile
    // is gone the form keeps its last values, and edit ignores further input.
    follow<Settings>(this, observed(context_.appState.settingsStore), [this](const Settings& settings) {
        if (const Profile* profile = storedProfile(settings, id_)) showProfile(*profile);
    });
}

// Ties a line edit to one string member of Profile, in both directions: typing writes the member
// through edit, and the entry in fields_ lets showProfile fill the line. A new text field needs no
// other code.
QLineEdit* ProfileDetailView::textField(const QString& name, std::string Profile::*field) {
    auto* line = new QLineEdit;
    line->setObjectName(name);
    // Edits by the user only; showing the stored text must not write it back.
    connect(line, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
        edit([&](Profile& profile) { profile.*field = typed.toStdString(); });
    });
    fields_.emplace_back(line, field);
    return line;
}

QWidget* ProfileDetailView::identitySection() {
    auto* section = new QGroupBox(QStringLiteral("Identity"));
    auto* form = new QFormLayout(section);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);  // labels above: the column is narrow
    form->addRow(QStringLiteral("Name"), textField(QStringLiteral("profileName"), &Profile::name));
    form->addRow(QStringLiteral("App name"), textField(QStringLiteral("profileAppName"), &Profile::appName));
    form->addRow(QStringLiteral("Application ID"),
                 textField(QStringLiteral("profileBundleIdentifier"), &Profile::bundleIdentifier));
    return section;
}

QWidget* ProfileDetailView::behaviorSection() {
    auto* section = new QGroupBox(QStringLiteral("Behavior"));
    behavior_ = new QFormLayout(section);
    behavior_->setRowWrapPolicy(QFormLayout::WrapAllRows);
    mode_ = new QComboBox;
    mode_->setObjectName(QStringLiteral("profileMode"));
    mode_->setAccessibleName(QStringLiteral("Mode"));
    markAsNamedComboBox(mode_);
    // Each item carries its mode as an int. The handler below casts it back and showProfile
    // searches for it, so neither depends on the order of the items.
    for (const ConfinementMode mode : allConfinementModes)
        mode_->addItem(symbol(iconName(mode)), text(displayTitle(mode)), static_cast<int>(mode));
    // Qt sends activated only when the user picks an item, so showProfile can set the index
    // without causing a write.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        const auto mode = static_cast<ConfinementMode>(mode_->itemData(index).toInt());
        // The title hint stays as it was, hidden or not, for when the mode comes back.
        edit([mode](Profile& profile) { profile.mode = mode; });
    });
    behavior_->addRow(QStringLiteral("Mode"), mode_);

    titleHint_ = textField(QStringLiteral("profileWindowTitleHint"), &Profile::windowTitleHint);
    titleHint_->setPlaceholderText(QStringLiteral("optional"));
    behavior_->addRow(QStringLiteral("Window title contains\u2026"), titleHint_);

    // The form sits in a narrow column beside the list; these texts wrap rather than be cut.
    auto* autoActivate = new WrappingCheckBox(QStringLiteral("Auto-activate when this app is focused"),
                                              QStringLiteral("profileAutoActivate"));
    autoActivate_ = autoActivate->box();
    // For the same reason this is clicked and not toggled, which setChecked would also send.
    connect(autoActivate_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](Profile& profile) { profile.autoActivate = on; }); });
    behavior_->addRow(autoActivate);
    auto* enableOverlay = new WrappingCheckBox(QStringLiteral("Enable overlay for this profile"),
                                               QStringLiteral("profileEnableOverlay"));
    enableOverlay_ = enableOverlay->box();
    connect(enableOverlay_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](Profile& profile) { profile.enableOverlay = on; }); });
    behavior_->addRow(enableOverlay);
    return section;
}

// Starts from what is stored now, not from what the form shows, so one edit changes one member and
// leaves the others as they are in the store.
void ProfileDetailView::edit(const std::function<void(Profile&)>& change) {
    const Profile* stored = storedProfile(context_.appState.settingsStore.settings(), id_);
    if (stored == nullptr) return;
    // A copy, as the stored profile is const and update takes a whole profile.
    Profile edited = *stored;
    change(edited);
    context_.appState.profileStore.update(std::move(edited));
}

void ProfileDetailView::showProfile(const Profile& profile) {
    for (const auto& [line, field] : fields_) {
        // Typing a letter stores it, and the settings change then leads back here with the same
        // text, so the field is left alone.
        const QString stored = QString::fromStdString(profile.*field);
        // Setting the text the field already has would move the cursor while the user types.
        if (line->text() != stored) line->setText(stored);
    }
    {
        // Holds back the combo box's signals while the index is set. A mode that is not in the
        // list gives -1, which leaves nothing chosen.
        const QSignalBlocker quiet(mode_);
        mode_->setCurrentIndex(mode_->findData(static_cast<int>(profile.mode)));
    }
    // Hides the label together with the field. The loop above has filled the field in either case,
    // so its text is right when the row returns.
    behavior_->setRowVisible(titleHint_, profile.mode == ConfinementMode::window);
    autoActivate_->setChecked(profile.autoActivate);
    enableOverlay_->setChecked(profile.enableOverlay);
}

}  // namespace halterby::ui
