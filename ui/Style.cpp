/*
 * Derives fonts and text colours from the application's current font and palette, and builds the
 * labels, sections and buttons that use them. Results are computed at the time of the call and
 * then set on the widget, so a later change of font or palette needs another call.
 */
#include "ui/Style.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace halterby::ui {

namespace {

// Sizes relative to the body text, so the whole interface follows the desktop's font size.
double scaleOf(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle: return 2.6;
        case TextStyle::title: return 2.15;
        case TextStyle::title2: return 1.7;
        case TextStyle::title3: return 1.5;
        case TextStyle::headline: return 1.0;
        case TextStyle::body: return 1.0;
        case TextStyle::callout: return 0.93;
        case TextStyle::subheadline: return 0.88;
        case TextStyle::caption: return 0.8;
    }
    return 1.0;
}

}  // namespace

QFont font(TextStyle style) {
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont font(TextStyle style, QFont::Weight weight) {
    QFont f = QApplication::font();
    // With a 10 pt application font, title gives 10 × 2.15 = 21.5 pt.
    f.setPointSizeF(f.pointSizeF() * scaleOf(style));
    f.setWeight(weight);
    return f;
}

// The group takes over the layout and the widgets in it. It has no parent itself, so the caller
// must place it in one.
QGroupBox* section(const QString& title, QLayout* content) {
    auto* group = new QGroupBox(title);
    content->setContentsMargins(10, 4, 10, 4);
    group->setLayout(content);
    return group;
}

QGroupBox* section(const QString& title, QWidget* content) {
    auto* layout = new QVBoxLayout;
    layout->addWidget(content);
    return section(title, layout);
}

QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, bool secondary) {
    auto* l = new QLabel(text);
    // Normal is also the default argument, so for a headline it is read as "no weight given" and
    // the style's own DemiBold applies.
    l->setFont(style == TextStyle::headline && weight == QFont::Normal ? font(style) : font(style, weight));
    l->setWordWrap(true);
    // Keeps text containing markup characters from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    if (secondary) makeSecondary(l);
    return l;
}

void makeSecondary(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colors::secondary());
    label->setPalette(p);
}

namespace colors {

QColor accent() {
    return QApplication::palette().color(QPalette::Highlight);
}

QColor secondary() {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Orange at 0.4 becomes "rgba(255, 149, 0, 0.40)", the form style sheets accept.
QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

}  // namespace colors

void makeProminent(QPushButton* button, const QColor& tint, ControlSize size) {
    const int vertical = size == ControlSize::large ? 8 : size == ControlSize::small ? 2 : 5;
    const int horizontal = size == ControlSize::large ? 22 : size == ControlSize::small ? 8 : 14;
    // The two-string arg() fills %1 and %2 together; each later one fills the lowest number left,
    // so the calls must stay in the order vertical, horizontal, disabled colour.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: %3px %4px; }"
                                         "QPushButton:hover { background-color: %2; }"
                                         "QPushButton:pressed { background-color: %2; }"
                                         "QPushButton:disabled { background-color: %5; }")
                              .arg(colors::css(tint), colors::css(tint.darker(115)))
                              .arg(vertical)
                              .arg(horizontal)
                              .arg(colors::css(colors::withOpacity(tint, 0.4))));
    if (size == ControlSize::large) button->setFont(font(TextStyle::body, QFont::DemiBold));
}

// Changes only the font; a regular button keeps the one it has.
void setControlSize(QPushButton* button, ControlSize size) {
    if (size == ControlSize::small) button->setFont(font(TextStyle::subheadline));
    if (size == ControlSize::large) button->setFont(font(TextStyle::body, QFont::DemiBold));
}

}  // namespace halterby::ui
