#include "ui/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QWidget>

namespace halterby::ui {

namespace {

const char* const kRoleProperty = "halterbyAccessibleRole";

class FrameInterface final : public QAccessibleWidget {
public:
    explicit FrameInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window) {}
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }
};

class ChoiceInterface final : public QAccessibleWidget {
public:
    explicit ChoiceInterface(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    [[nodiscard]] QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Qt's own combo box interface, less its naming: the name is what the box is for, its value
// and the list it opens are as Qt gives them.
class NamedComboBoxInterface final : public QAccessibleWidget {
public:
    explicit NamedComboBoxInterface(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }
    [[nodiscard]] QComboBox* comboBox() const { return static_cast<QComboBox*>(object()); }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: return comboBox()->accessibleName();
            case QAccessible::Value: return comboBox()->currentText();
            default: return QAccessibleWidget::text(t);
        }
    }
    // The list the box opens, as its one child, where a screen reader finds the chosen item.
    [[nodiscard]] int childCount() const override { return 1; }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == comboBox()->view() ? 0 : -1;
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = comboBox()->view()->isVisible();
        return s;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) {
            if (comboBox()->view()->isVisible())
                comboBox()->hidePopup();
            else
                comboBox()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* describe(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    const QByteArray role = widget->property(kRoleProperty).toByteArray();
    if (role == "frame") return new FrameInterface(widget);
    if (role == "choice") {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new ChoiceInterface(button);
    }
    if (role == "namedComboBox") {
        if (auto* box = qobject_cast<QComboBox*>(widget)) return new NamedComboBoxInterface(box);
    }
    return nullptr;
}

// Qt 6.8 makes a widget's interface as soon as the widget is built while a screen reader
// listens, before the mark below is set; that interface, kept in Qt's cache, would go on saying
// the plain role. It is dropped, so that the next question makes one with the mark.
void forgetEarlierInterface(QObject* object, QAccessible::Role marked) {
    QAccessibleInterface* earlier = QAccessible::queryAccessibleInterface(object);
    if (earlier != nullptr && earlier->role() != marked)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

// As above, for a mark that keeps the role: only an interface made here is kept.
void forgetEarlierComboBoxInterface(QComboBox* box) {
    QAccessibleInterface* earlier = QAccessible::queryAccessibleInterface(box);
    if (earlier != nullptr && dynamic_cast<NamedComboBoxInterface*>(earlier) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

}  // namespace

void describeForScreenReaders() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&describe);
}

void markAsFrame(QWidget* window) {
    describeForScreenReaders();
    window->setProperty(kRoleProperty, QByteArrayLiteral("frame"));
    forgetEarlierInterface(window, QAccessible::Window);
}

void markAsChoice(QAbstractButton* button) {
    describeForScreenReaders();
    button->setProperty(kRoleProperty, QByteArrayLiteral("choice"));
    forgetEarlierInterface(button, QAccessible::RadioButton);
}

void markAsNamedComboBox(QComboBox* box) {
    describeForScreenReaders();
    box->setProperty(kRoleProperty, QByteArrayLiteral("namedComboBox"));
    forgetEarlierComboBoxInterface(box);
}

}  // namespace halterby::ui
