/*
 * Turns a tree of menu items into Qt actions and reports a choice as the item it stands for. Items
 * and actions are matched by place alone: both are numbered depth first, a parent before its
 * children, and every walk here must count in that same order. show either refreshes the existing
 * actions, when the new tree has the same shape, or discards them and fills the menu again. A
 * triggered action finds its item by its place in the current list and emits it through chosen.
 */
#include "ui/TrayMenu.h"

#include <functional>

#include <QKeySequence>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

namespace {

/// Whether two item lists differ only in what can change in place.
bool sameShape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // What an item is and does must agree, at every depth; its text and enabled state may
        // differ. Renaming a profile therefore keeps the shape, while exchanging two profiles with
        // different ids breaks it.
        if (a[i].kind != b[i].kind || a[i].command != b[i].command || a[i].mode != b[i].mode ||
            a[i].profileId != b[i].profileId || !sameShape(a[i].children, b[i].children)) {
            return false;
        }
    }
    return true;
}

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

TrayMenu::TrayMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("trayMenu"));
    // Named, should a desktop ever show it as a window of its own.
    setWindowTitle(QStringLiteral("Halterby menu"));
    setAccessibleName(QStringLiteral("Halterby"));
}

void TrayMenu::show(const std::vector<MenuItem>& items) {
    // Before the first fill there are no actions to update, so the first call goes to rebuild.
    if (!actions_.empty() && sameShape(items, items_)) {
        std::size_t index = 0;
        update(items, index);
        // Stored after an update too, so that a later choice emits the item as last shown, not as
        // first built.
        items_ = items;
        return;
    }
    rebuild(items);
}

QAction* TrayMenu::actionFor(MenuCommand command) const {
    return actionMatching([command](const MenuItem& item) { return item.command == command; });
}

// Counts every item, matching or not, because the running index is what ties an item to its
// action. The count goes on after a hit, but `matches` is not asked again.
QAction* TrayMenu::actionMatching(const std::function<bool(const MenuItem&)>& matches) const {
    std::size_t index = 0;
    QAction* found = nullptr;
    const std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            if (found == nullptr && matches(item)) found = actions_[index];
            ++index;
            walk(item.children);
        }
    };
    walk(items_);
    return found;
}

void TrayMenu::rebuild(const std::vector<MenuItem>& items) {
    // Deletes the actions this menu owns but not the submenus, which are child widgets; those are
    // dealt with next.
    clear();
    // Later, in case the menu is still showing one of them.
    for (QMenu* submenu : submenus_) submenu->deleteLater();
    submenus_.clear();
    // The old pointers are no longer valid after clear. The list must also be empty before fill,
    // which takes each item's place from its size.
    actions_.clear();
    items_ = items;
    fill(this, items_);
}

void TrayMenu::fill(QMenu* menu, const std::vector<MenuItem>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        QAction* action = nullptr;
        switch (item.kind) {
            case MenuItem::Kind::separator: action = menu->addSeparator(); break;
            case MenuItem::Kind::submenu: {
                QMenu* submenu = menu->addMenu(qt(item.text));
                submenus_.push_back(submenu);
                action = submenu->menuAction();
                // Recorded before the children are filled in, which gives the depth-first order.
                // For an item, a submenu with two entries and a last item, the places are 0, 1, 2
                // and 3, and 4.
                actions_.push_back(action);
                applyLook(action, item);
                fill(submenu, item.children);
                // The submenu's action is already recorded and dressed; going on to the end of the
                // loop would add it a second time and shift every later place.
                continue;
            }
            case MenuItem::Kind::text:
            case MenuItem::Kind::button: {
                action = menu->addAction(qt(item.text));
                // Items are found again by their place, so the handler looks the item up when
                // it fires rather than keeping a copy that could be stale.
                const std::size_t place = actions_.size();
                connect(action, &QAction::triggered, this, [this, place] {
                    std::size_t index = 0;
                    const MenuItem* hit = nullptr;
                    const std::function<void(const std::vector<MenuItem>&)> walk =
                        [&](const std::vector<MenuItem>& list) {
                            for (const MenuItem& each : list) {
                                // Separators and submenus are counted as well, since they hold
                                // places in actions_ too.
                                if (index++ == place) hit = &each;
                                walk(each.children);
                            }
                        };
                    walk(items_);
                    // A copy is emitted because a receiver may change the state and so replace
                    // items_, which would leave `hit` pointing at a destroyed item.
                    if (hit != nullptr) emit chosen(MenuItem(*hit));
                });
                break;
            }
        }
        actions_.push_back(action);
        applyLook(action, item);
    }
}

// `index` is shared by reference through the recursion, so it moves on across submenus. The items
// must have the shape of those the actions were built from, or looks would land on the wrong
// actions or past the end of the list.
void TrayMenu::update(const std::vector<MenuItem>& items, std::size_t& index) {
    for (const MenuItem& item : items) {
        applyLook(actions_[index++], item);
        update(item.children, index);
    }
}

void TrayMenu::applyLook(QAction* action, const MenuItem& item) {
    if (item.kind == MenuItem::Kind::separator) return;
    const QString text = qt(item.text);
    // Setting the text only when it differs spares an open menu needless change signals.
    if (action->text() != text) action->setText(text);
    action->setEnabled(item.isEnabled);
    // The shortcut is read in Qt's portable form, such as "Ctrl+Q", whatever the user's language.
    if (!item.shortcut.empty())
        action->setShortcut(QKeySequence(qt(item.shortcut), QKeySequence::PortableText));
    if (item.isEmphasized) action->setFont(ui::font(TextStyle::body, QFont::DemiBold));
    if (!item.iconName.empty() && action->icon().isNull()) action->setIcon(symbol(item.iconName));
    // An item with a command can be found by object name: one with the text "Quit" is called
    // "menu.Quit". The name follows the text when that changes.
    if (item.command != MenuCommand::none) {
        action->setObjectName(QStringLiteral("menu.") + text);
    }
}

}  // namespace halterby::ui
