#pragma once

// The main window: a sidebar of the seven sections and the chosen section's view; until
// onboarding is completed, the onboarding flow instead. Each section's view is made afresh
// whenever it is chosen, so it starts from its initial state.

#include <QWidget>

#include "ui/Tab.h"
#include "ui/UiContext.h"

class QListWidget;
class QVBoxLayout;

namespace halterby::ui {

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 520;

    explicit MainWindow(UiContext& context, QWidget* parent = nullptr);

    /// Selects the section in the sidebar and shows its new view (with the sidebar only).
    void selectTab(Tab tab);
    [[nodiscard]] Tab selectedTab() const { return selectedTab_; }
    /// The view of the selected section; nullptr while onboarding shows.
    [[nodiscard]] QWidget* tabView() const { return tabView_; }
    /// The sidebar; nullptr while onboarding shows.
    [[nodiscard]] QListWidget* sidebar() const { return sidebar_; }
    [[nodiscard]] bool isShowingOnboarding() const { return isShowingOnboarding_; }

private:
    void showLayout(bool hasCompletedOnboarding);
    [[nodiscard]] QWidget* sidebarLayout();

    UiContext& context_;
    QVBoxLayout* root_ = nullptr;
    QWidget* content_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
    QWidget* tabView_ = nullptr;
    Tab selectedTab_ = Tab::home;
    bool isShowingOnboarding_ = false;
    bool hasLayout_ = false;
};

/// The view of a section, made afresh.
[[nodiscard]] QWidget* makeTabView(Tab tab, UiContext& context);

}  // namespace halterby::ui
