#pragma once

// The interface's text styles, colours and button looks, in one place so that every view
// looks alike.

#include <QColor>
#include <QFont>
#include <QString>

class QGroupBox;
class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace halterby::ui {

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, caption };

/// The application's font at the style's size (and weight, for the headline).
[[nodiscard]] QFont font(TextStyle style);
/// The same at another weight.
[[nodiscard]] QFont font(TextStyle style, QFont::Weight weight);

/// A label in the style; `secondary` shows it in the dimmed colour of secondary text.
[[nodiscard]] QLabel* label(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal,
                            bool secondary = false);
/// Shows the label's text in the dimmed colour of secondary text.
void makeSecondary(QLabel* label);

/// A settings tab's framed section under its title, holding `content`.
[[nodiscard]] QGroupBox* section(const QString& title, QLayout* content);
[[nodiscard]] QGroupBox* section(const QString& title, QWidget* content);

namespace colors {
[[nodiscard]] QColor accent();
/// Secondary text and symbols: the text colour, dimmed.
[[nodiscard]] QColor secondary();
inline const QColor orange{255, 149, 0};
inline const QColor green{40, 180, 80};
inline const QColor red{230, 55, 45};
/// `color` at `opacity` (0 to 1), for fills behind coloured text.
[[nodiscard]] QColor withOpacity(QColor color, double opacity);
[[nodiscard]] QString css(const QColor& color);
/// The WCAG contrast ratio of two opaque colours, 1 to 21.
[[nodiscard]] double contrast(const QColor& a, const QColor& b);
/// `over` laid on `under` with its opacity: the colour a person sees.
[[nodiscard]] QColor composed(const QColor& over, const QColor& under);
/// `ink` made darker (on a light `background`) or lighter (on a dark one) until it reaches
/// `ratio` against it: a coloured text that stays readable in either look.
[[nodiscard]] QColor readableOn(const QColor& ink, const QColor& background, double ratio = 4.5);
}  // namespace colors

enum class ControlSize { small, regular, large };

/// A filled button in `tint` with white text: the one action a block asks for.
void makeProminent(QPushButton* button, const QColor& tint, ControlSize size = ControlSize::regular);
/// An ordinary bordered button at the size.
void setControlSize(QPushButton* button, ControlSize size);
/// Room around an ordinary button's text: at least 16 pixels on either side.
void giveRoom(QPushButton* button);

}  // namespace halterby::ui
