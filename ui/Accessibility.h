#pragma once

// What a screen reader is told about Halterby's own widgets where Qt's defaults mislead: the
// program's windows are frames (Qt calls a plain top-level widget a filler), the mode
// selector's segments are radio buttons (one of them chosen), not check boxes, and a combo box
// is named by what it chooses (under X11 Qt names it by its current item, which a screen
// reader then reads twice, and never says what the box is for).

class QAbstractButton;
class QComboBox;
class QWidget;

namespace halterby::ui {

/// Installs the descriptions once; safe to call more than once.
void describeForScreenReaders();
/// Marks `window` as one of the program's windows: a frame.
void markAsFrame(QWidget* window);
/// Marks `button` as one of a set of choices of which one is chosen: a radio button.
void markAsChoice(QAbstractButton* button);
/// Marks `box` as named by its accessible name, with its current item as its value.
void markAsNamedComboBox(QComboBox* box);

}  // namespace halterby::ui
