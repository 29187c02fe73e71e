/*
 * Lets Return and Enter click the focused push or tool button through one event filter on the
 * whole application, which first claims the key from shortcuts and then turns the key press itself
 * into a click.
 */
#include "ui/KeyboardUse.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace halterby::ui {

namespace {

class ReturnPressesButtons final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Enter on the numeric keypad carries KeypadModifier, so that one is ignored; with Ctrl,
        // Shift or Alt held the key passes on untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button == nullptr || !button->hasFocus() || !button->isEnabled()) return false;
        if (qobject_cast<QPushButton*>(button) == nullptr && qobject_cast<QToolButton*>(button) == nullptr)
            return false;
        // A dialog has its own rule for Return (its default button); keep to it.
        if (qobject_cast<QDialog*>(button->window()) != nullptr) return false;
        // Qt sends ShortcutOverride before it tries shortcuts; once accepted, the key arrives as
        // an ordinary KeyPress, which comes back through this filter and reaches click().
        if (event->type() == QEvent::ShortcutOverride) {
            // The focused button comes before a window's Return shortcut (Home's "Lock cursor").
            event->accept();
            return true;
        }
        button->click();
        return true;
    }
};

}  // namespace

void letReturnPressButtons() {
    // Later calls find the pointer set and return; qApp is the filter's parent and deletes it.
    static QObject* filter = nullptr;
    if (filter != nullptr) return;
    filter = new ReturnPressesButtons(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace halterby::ui
