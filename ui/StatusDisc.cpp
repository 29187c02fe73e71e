/*
 * Keeps the symbol name and confining flag last given to show() and paints the disc from them.
 */
#include "ui/StatusDisc.h"

#include <QPainter>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

StatusDisc::StatusDisc(QWidget* parent) : QWidget(parent) {
    setFixedSize(72, 72);
    setObjectName(QStringLiteral("statusDisc"));
}

void StatusDisc::show(const std::string& symbolName, bool isConfining) {
    if (symbolName == symbolName_ && isConfining == isConfining_) return;
    symbolName_ = symbolName;
    isConfining_ = isConfining;
    setAccessibleName(QString::fromStdString(symbolName));
    update();
}

void StatusDisc::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The secondary colour is translucent; full opacity here keeps the symbol solid, and the disc
    // gets its own 0.18.
    QColor color = isConfining_ ? colors::accent() : colors::secondary();
    color.setAlpha(255);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::withOpacity(color, 0.18));
    painter.drawEllipse(rect());
    // For 72 pixels QRect's centre is 35, so 35 - 15 + 1 = 21 leaves 21 on both sides.
    const QRect iconRect(rect().center().x() - 15 + 1, rect().center().y() - 15 + 1, 30, 30);
    symbol(symbolName_, color).paint(&painter, iconRect);
}

}  // namespace halterby::ui
