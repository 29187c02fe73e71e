#pragma once

// What a screen reader is told about Halterby's own widgets where Qt's defaults mislead: the
// program's windows are frames (Qt calls a plain top-level widget a filler), and the mode
// selector's segments are radio buttons (one of them chosen), not check boxes.

class QAbstractButton;
class QWidget;

namespace halterby::ui {

/// Installs the descriptions once; safe to call more than once.
void describeForScreenReaders();
/// Marks `window` as one of the program's windows: a frame.
void markAsFrame(QWidget* window);
/// Marks `button` as one of a set of choices of which one is chosen: a radio button.
void markAsChoice(QAbstractButton* button);

}  // namespace halterby::ui
