#pragma once

// Keyboard use that Qt leaves to each program: outside dialogs, Return and Enter press the
// focused button as Space does, before any Return shortcut of the window.

namespace halterby::ui {

/// Makes Return and Enter press whichever push or tool button has the keyboard, in every
/// window of the program outside dialogs (which already do so for their own buttons). Safe to
/// call more than once.
void letReturnPressButtons();

}  // namespace halterby::ui
