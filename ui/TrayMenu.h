#pragma once

// The tray icon's menu, mirroring the items of MenuModel. Items keep their actions while only
// texts and enable states change, so an action may change the state it was chosen from.

#include <functional>
#include <vector>

#include <QMenu>

#include "ui/MenuModel.h"

namespace halterby::ui {

class TrayMenu final : public QMenu {
    Q_OBJECT
public:
    explicit TrayMenu(QWidget* parent = nullptr);

    /// Shows `items`: updated in place when only texts, enable states or icons changed,
    /// rebuilt otherwise (a profile added or removed).
    void show(const std::vector<MenuItem>& items);

    /// The action of the first item with this command; nullptr when there is none.
    [[nodiscard]] QAction* actionFor(MenuCommand command) const;
    /// The action of the first item, depth first, that `matches`; nullptr when there is none.
    [[nodiscard]] QAction* actionMatching(const std::function<bool(const MenuItem&)>& matches) const;
    [[nodiscard]] const std::vector<MenuItem>& items() const { return items_; }

signals:
    void chosen(const halterby::ui::MenuItem& item);

private:
    void rebuild(const std::vector<MenuItem>& items);
    void fill(QMenu* menu, const std::vector<MenuItem>& items);
    void update(const std::vector<MenuItem>& items, std::size_t& index);
    void applyLook(QAction* action, const MenuItem& item);

    std::vector<MenuItem> items_;
    // One action per item, depth first, in the order of `items_`.
    std::vector<QAction*> actions_;
    std::vector<QMenu*> submenus_;
};

}  // namespace halterby::ui
