/*
 * Gives each interface test its own app on a simulated desktop where an editor window is already
 * in front. SetUp() prepares only the desktop; a test may still change it and then calls launch(),
 * which stores the settings, bootstraps the app and builds the context. The context's quit and
 * main window callbacks just count their calls, so a test can trigger them and read the counters.
 */
#pragma once

// A running AppState on the simulated desktop with the interface's context around it, and
// helpers to find widgets by name and let deferred deletions happen.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QWidget>

#include "tests/support/SimDesktop.h"
#include "ui/UiContext.h"

namespace halterby::ui::test {

inline constexpr std::uint32_t kEditor = 11;
inline const Rect kEditorBounds{100, 100, 800, 600};

class UiFixture : public testing::Test {
protected:
    // The order of these three matters: members are destroyed in reverse, so context goes first,
    // then app, then the desktop both refer to.
    sim::SimDesktop desktop;
    std::unique_ptr<AppState> app;
    std::unique_ptr<UiContext> context;
    int quitRequests = 0;
    int openMainRequests = 0;

    void SetUp() override {
        desktop.openWindow({kEditor, "Editor", "notes.txt", kEditorBounds, 100, true}, "org.example.Editor");
        desktop.frontmost.current = RunningApplication{100, "org.example.Editor"};
        // Inside the editor's bounds, which run from 100 to 900 across and from 100 to 700 down.
        desktop.tap.cursor = {300, 300};
    }

    /// Starts the program with `settings` stored (onboarding done unless said otherwise).
    void launch(Settings settings = onboarded()) {
        const auto bytes = encodeSettings(settings);
        ASSERT_TRUE(bytes.hasValue());
        (void)desktop.userDefaults.setData(SettingsStore::storageKey, *bytes);
        // Built only after the settings are stored, so that bootstrap() finds them.
        app = std::make_unique<AppState>(desktop.ports());
        app->bootstrap();
        desktop.queue.runPending();
        context = std::make_unique<UiContext>(UiContext{.appState = *app,
                                                        .notifications = desktop.appNotifications,
                                                        .appearance = desktop.appearance,
                                                        .log = desktop.log,
                                                        .applications = desktop.applications,
                                                        .quit = [this] { ++quitRequests; },
                                                        .openMainWindow = [this] { ++openMainRequests; },
                                                        .screens = desktop.screens});
    }

    static Settings onboarded() {
        Settings s = Settings::defaults();
        s.hasCompletedOnboarding = true;
        return s;
    }

    /// Lets widgets handed to deleteLater go.
    static void settle() {
        // Outside a running event loop processEvents() does not deliver deferred deletions, so
        // they are sent explicitly first.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Searches all descendants, and gives null if none has both this name and type T.
    template <typename T = QWidget>
    static T* child(const QWidget& parent, const QString& name) {
        return parent.findChild<T*>(name);
    }
};

}  // namespace halterby::ui::test
