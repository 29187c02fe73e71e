/*
 * Shows either the onboarding flow or a sidebar with one section's view, as the stored
 * hasCompletedOnboarding says. The constructor subscribes to the settings, and each report goes to
 * showLayout, which rebuilds only when that flag calls for the other layout. Finishing onboarding
 * just writes the flag; the change comes back through the same subscription and swaps the layout.
 * With the sidebar up, a row change leads to selectTab, which replaces the view on the right.
 */
#include "ui/MainWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include "ui/AboutView.h"
#include "ui/Accessibility.h"
#include "ui/AppearanceView.h"
#include "ui/Binding.h"
#include "ui/GeneralView.h"
#include "ui/HomeView.h"
#include "ui/HotkeysView.h"
#include "ui/KeyboardUse.h"
#include "ui/OnboardingView.h"
#include "ui/PermissionsView.h"
#include "ui/ProfilesView.h"
#include "ui/Symbols.h"

namespace halterby::ui {

// The view is returned without a parent; the caller must place it in a layout, as selectTab does,
// for a parent to own it.
QWidget* makeTabView(Tab tab, UiContext& context) {
    switch (tab) {
        case Tab::home: return new HomeView(context);
        case Tab::profiles: return new ProfilesView(context);
        case Tab::hotkeys: return new HotkeysView(context);
        case Tab::appearance: return new AppearanceView(context);
        case Tab::general: return new GeneralView(context);
        case Tab::permissions: return new PermissionsView(context);
        case Tab::about: return new AboutView;
    }
    // Reached only by a value outside the cases above, so that a view comes back even then.
    return new HomeView(context);
}

MainWindow::MainWindow(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Halterby"));
    letReturnPressButtons();
    markAsFrame(this);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, minimumHeight);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);

    // Closing the window leaves Halterby running; quitting is asked for.
    auto* quit = new QAction(QStringLiteral("Quit Halterby"), this);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q"), QKeySequence::PortableText));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, [this] {
        if (context_.quit) context_.quit();
    });
    // The action is in no menu, so adding it to the window is what makes Ctrl+Q work.
    addAction(quit);

    // Nothing else in the constructor calls showLayout, so the first layout depends on this
    // subscription too. It comes after root_ is set, because showLayout adds the content there.
    follow<Settings>(this, observed(context_.appState.settingsStore),
                     [this](const Settings& settings) { showLayout(settings.hasCompletedOnboarding); });
}

void MainWindow::showLayout(bool hasCompletedOnboarding) {
    // The two flags are opposites, so unequal means the right layout is already up: completed true
    // and showing onboarding false returns here. Without this, any other settings change would
    // rebuild the window and throw the user back to Home.
    if (hasLayout_ && isShowingOnboarding_ != hasCompletedOnboarding) return;
    hasLayout_ = true;
    isShowingOnboarding_ = !hasCompletedOnboarding;
    if (content_ != nullptr) {
        // The finish button that brought us here is inside it.
        content_->hide();
        // Deletion waits for the event loop, so the click handler that led here can return before
        // its button is destroyed.
        content_->deleteLater();
    }
    // These three belong to the old content and would dangle once it is deleted. A null sidebar_
    // also tells selectTab that onboarding is showing.
    sidebar_ = nullptr;
    detail_ = nullptr;
    tabView_ = nullptr;
    if (isShowingOnboarding_) {
        content_ = new OnboardingView(context_, [this] {
            context_.appState.settingsStore.modify([](Settings& s) { s.hasCompletedOnboarding = true; });
        });
    } else {
        content_ = sidebarLayout();
    }
    root_->addWidget(content_);
    if (!isShowingOnboarding_) selectTab(Tab::home);
}

// Sets sidebar_ and detail_ on the way and returns the splitter without a parent. The right side
// stays empty until selectTab fills it.
QWidget* MainWindow::sidebarLayout() {
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    sidebar_ = new QListWidget;
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setAccessibleName(QStringLiteral("Sections"));
    sidebar_->setMinimumWidth(160);
    sidebar_->setMaximumWidth(220);
    sidebar_->setIconSize(QSize(18, 18));
    sidebar_->setSpacing(1);
    for (const Tab tab : allTabs) {
        auto* item = new QListWidgetItem(
            symbol(tabIconName(tab)),
            QString::fromUtf8(tabTitle(tab).data(), static_cast<qsizetype>(tabTitle(tab).size())));
        item->setData(Qt::UserRole, static_cast<int>(tab));
        item->setSizeHint(QSize(0, 30));
        sidebar_->addItem(item);
    }
    // Row -1 means no current item. Other rows index allTabs, the order in which the items were
    // added.
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) selectTab(allTabs[static_cast<std::size_t>(row)]);
    });

    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("detail"));
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(20, 20, 20, 20);
    splitter->addWidget(sidebar_);
    splitter->addWidget(detail);
    // Extra width goes to the detail side alone. At the minimum width of 720 the two start at 180
    // and 540.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, minimumWidth - 180});
    return splitter;
}

// Makes a new view even if the section is already selected, which resets it. Does nothing while
// onboarding shows.
void MainWindow::selectTab(Tab tab) {
    if (sidebar_ == nullptr) return;
    selectedTab_ = tab;
    // The enum value serves as the row, while the sidebar's handler goes back through allTabs, so
    // the values of Tab must count up from 0 in the order of allTabs.
    const int row = static_cast<int>(tab);
    if (sidebar_->currentRow() != row) {
        // Unblocked, currentRowChanged would call selectTab again from inside this call, and the
        // view would be built twice.
        const QSignalBlocker quiet(sidebar_);
        sidebar_->setCurrentRow(row);
    }
    if (tabView_ != nullptr) {
        // The old view lives on until the event loop deletes it; hidden, it does not show beside
        // the new one.
        tabView_->hide();
        tabView_->deleteLater();
    }
    tabView_ = makeTabView(tab, context_);
    detail_->addWidget(tabView_);
}

}  // namespace halterby::ui
