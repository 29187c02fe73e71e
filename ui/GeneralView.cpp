/*
 * Builds the page of startup and system-event checkboxes and ties them to the settings store in
 * both directions. A click writes one setting through the store, and the follower at the end of
 * the constructor sets the boxes from the stored settings. Launch at login takes a longer way,
 * because it must also be registered with the system, which can fail.
 */
#include "ui/GeneralView.h"

#include <exception>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/Binding.h"
#include "ui/Style.h"

namespace halterby::ui {

GeneralView::GeneralView(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("general"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(label(QStringLiteral("General"), TextStyle::title2, QFont::DemiBold));

    auto* startup = new QVBoxLayout;
    launchAtLogin_ = new QCheckBox(QStringLiteral("Launch at login"));
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    // Only the user's click registers; showing the stored choice must not.
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) { setLaunchAtLogin(on); });
    startup->addWidget(launchAtLogin_);
    launchAtLoginError_ = label(QString(), TextStyle::caption);
    launchAtLoginError_->setObjectName(QStringLiteral("launchAtLoginError"));
    // Works on a copy of the label's palette and changes only the text colour.
    QPalette red = launchAtLoginError_->palette();
    red.setColor(QPalette::WindowText, colors::red);
    launchAtLoginError_->setPalette(red);
    launchAtLoginError_->hide();
    startup->addWidget(launchAtLoginError_);
    armOnLaunch_ = toggle(QStringLiteral("Automatically arm confinement on launch"),
                          QStringLiteral("armOnLaunch"), &Settings::autoStartConfinementOnLaunch);
    startup->addWidget(armOnLaunch_);
    layout->addWidget(section(QStringLiteral("Startup"), startup));

    auto* events = new QVBoxLayout;
    pause_ = toggle(QStringLiteral("Pause confinement when screen locks or screen-saver runs"),
                    QStringLiteral("pauseWhenScreenLocked"), &Settings::pauseWhenScreenSaverActive);
    events->addWidget(pause_);
    layout->addWidget(section(QStringLiteral("System events"), events));
    layout->addStretch();

    // Runs its callback at once, so every checkbox it touches must have been created by now. The
    // subscription ends with this widget.
    follow<Settings>(this, observed(context_.appState.settingsStore), [this](const Settings& settings) {
        launchAtLogin_->setChecked(settings.startAtLogin);
        armOnLaunch_->setChecked(settings.autoStartConfinementOnLaunch);
        pause_->setChecked(settings.pauseWhenScreenSaverActive);
    });
}

// Makes a checkbox that writes the one setting named by the member pointer. It listens to clicked,
// which setChecked() does not emit, so the follower can update the box without writing the setting
// back. Showing the initial value is left to that follower.
QCheckBox* GeneralView::toggle(const QString& text, const QString& name, bool Settings::*field) {
    auto* checkBox = new QCheckBox(text);
    checkBox->setObjectName(name);
    connect(checkBox, &QCheckBox::clicked, this, [this, field](bool on) {
        context_.appState.settingsStore.modify([field, on](Settings& s) { s.*field = on; });
    });
    return checkBox;
}

void GeneralView::setLaunchAtLogin(bool enabled) {
    context_.appState.settingsStore.modify([enabled](Settings& s) { s.startAtLogin = enabled; });
    try {
        context_.appState.launchAtLogin.setEnabled(enabled);
        // A successful attempt removes the message that an earlier failure left under the
        // checkbox.
        launchAtLoginError_->clear();
        launchAtLoginError_->hide();
    } catch (const std::exception& error) {
        // LoginItemError carries the system's message; anything else thrown on the way must not
        // cross the event loop either.
        launchAtLoginError_->setText(QString::fromStdString(error.what()));
        launchAtLoginError_->show();
    }
}

}  // namespace halterby::ui
