/*
 * Builds fonts, colours and small widgets from the application's current font and palette. Nothing
 * is cached: values are read at the moment of the call, so a widget styled here keeps those
 * colours until it is styled again. The colour helpers build on each other, with readableOn()
 * stepping a colour until contrast() is satisfied, and the button styles write their colours
 * through css().
 */
#include "ui/Style.h"

#include <algorithm>
#include <cmath>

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
    // With a 10 point application font, largeTitle comes to 26 points and caption to 8.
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
    // A headline has the body's size and stands out by weight alone.
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont font(TextStyle style, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() * scaleOf(style));
    f.setWeight(weight);
    return f;
}

QGroupBox* section(const QString& title, QLayout* content) {
    auto* group = new QGroupBox(title);
    content->setContentsMargins(10, 4, 10, 4);
    // The group takes over the layout and becomes the parent of the widgets in it; the group
    // itself has no parent until the caller places it.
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
    // Normal is also the default argument, so a headline asked for with it gets its usual
    // DemiBold; label() cannot make a headline in Normal weight.
    l->setFont(style == TextStyle::headline && weight == QFont::Normal ? font(style) : font(style, weight));
    l->setWordWrap(true);
    // Text with angle brackets is shown as typed and not read as markup.
    l->setTextFormat(Qt::PlainText);
    if (secondary) makeSecondary(l);
    return l;
}

void makeSecondary(QLabel* label) {
    QPalette p = label->palette();
    // Without a colour group this sets the active, inactive and disabled colours alike.
    p.setColor(QPalette::WindowText, colors::secondary());
    label->setPalette(p);
}

namespace colors {

QColor accent() {
    return QApplication::palette().color(QPalette::Highlight);
}

QColor secondary() {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    // The dimming is transparency, so it adapts to whatever lies behind. contrast() ignores alpha,
    // so pass such a colour through composed() first.
    c.setAlphaF(0.6f);
    return c;
}

QColor withOpacity(QColor color, double opacity) {
    // Replaces the colour's own alpha; the two are not multiplied.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Orange at 0.4 gives "rgba(255, 149, 0, 0.40)"; the decimal point does not depend on the user's
// locale.
QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

// Channels are made linear before they are weighted into a luminance. The order of the colours
// does not matter: black and white give 1.05 / 0.05 = 21, equal colours give 1.
double contrast(const QColor& a, const QColor& b) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const QColor& c) {
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Only the alpha of `over` counts and the result is opaque: black at 0.6 on white gives 0.4 in
// each channel.
QColor composed(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

QColor readableOn(const QColor& ink, const QColor& background, double ratio) {
    const bool darkBackground = background.lightnessF() < 0.5;
    const QColor toward = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
    QColor c = ink;
    c.setAlphaF(1.0f);
    // Each step mixes 5 % more white or black into the original ink, so rounding does not build
    // up. White ink on white at 4.5 stops at step 11, a grey of 0.45 with a contrast of about 4.8,
    // since step 10 reaches only about 4.0. Step 20 is pure white or black and is returned even if
    // the ratio is still not met.
    for (int step = 1; step <= 20 && contrast(c, background) < ratio; ++step) {
        const double t = step / 20.0;
        c = QColor::fromRgbF(static_cast<float>(ink.redF() * (1 - t) + toward.redF() * t),
                             static_cast<float>(ink.greenF() * (1 - t) + toward.greenF() * t),
                             static_cast<float>(ink.blueF() * (1 - t) + toward.blueF() * t));
    }
    return c;
}

}  // namespace colors

void makeProminent(QPushButton* button, const QColor& tint, ControlSize size) {
    const int vertical = size == ControlSize::large ? 8 : size == ControlSize::small ? 2 : 5;
    const int horizontal = size == ControlSize::large ? 22 : size == ControlSize::small ? 8 : 14;
    // The keyboard's ring: a solid line in the text colour around the filled button, which shows
    // on the tint and on the window behind it in either look. The padding gives way to the ring
    // so the button keeps its size.
    const QColor ring = QApplication::palette().color(QPalette::WindowText);
    // Replaces any style sheet the button had. Each arg() fills the lowest placeholders left, so
    // the calls must keep the order of the numbers. A regular button has padding 5 and 14, and 3
    // and 12 plus the 2 pixel ring when focused; the small one goes down to 0, so its vertical
    // padding cannot be less than 2.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: %3px %4px; }"
                                         "QPushButton:hover { background-color: %2; }"
                                         "QPushButton:pressed { background-color: %2; }"
                                         "QPushButton:disabled { background-color: %5; }"
                                         "QPushButton:focus { border: 2px solid %6; padding: %7px %8px; }")
                              .arg(colors::css(tint), colors::css(tint.darker(115)))
                              .arg(vertical)
                              .arg(horizontal)
                              .arg(colors::css(colors::withOpacity(tint, 0.4)), colors::css(ring))
                              .arg(vertical - 2)
                              .arg(horizontal - 2));
    if (size == ControlSize::large) button->setFont(font(TextStyle::body, QFont::DemiBold));
}

void giveRoom(QPushButton* button) {
    // Measured from the present text and font, so call this after setting the text and the control
    // size; later changes are not followed.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 32);
}

void setControlSize(QPushButton* button, ControlSize size) {
    // The regular size leaves the font as it is, so it does not undo an earlier small or large.
    if (size == ControlSize::small) button->setFont(font(TextStyle::subheadline));
    if (size == ControlSize::large) button->setFont(font(TextStyle::body, QFont::DemiBold));
}

}  // namespace halterby::ui
