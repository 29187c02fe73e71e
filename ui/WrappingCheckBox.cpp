/*
 * Sets an unlabelled check box beside a wrapping label and passes left clicks on the label to the
 * box, which alone holds the checked state.
 */
#include "ui/WrappingCheckBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace halterby::ui {

namespace {

/// The text beside the box; a click on it is a click on the box.
class BoxText final : public QLabel {
public:
    BoxText(const QString& text, QCheckBox* box) : QLabel(text), box_(box) {
        setWordWrap(true);
        // Markup in the text is shown literally.
        setTextFormat(Qt::PlainText);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the label cancels the click, and a disabled box ignores it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            box_->isEnabled())
            box_->click();
    }

private:
    // Not owned; the layout gives box and label the same parent.
    QCheckBox* box_;
};

}  // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, const QString& name, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    box_ = new QCheckBox;
    box_->setObjectName(name);
    box_->setAccessibleName(text);
    layout->addWidget(box_, 0, Qt::AlignTop);
    layout->addWidget(new BoxText(text, box_), 1);
}

}  // namespace halterby::ui
