#include "overlays/ShellRegionPick.h"

#include <utility>

namespace halterby {

ShellRegionPick::ShellRegionPick(ShellRegionPicker& shell, const ScreenSource& screens,
                                 RegionPickerController::Completion completion)
    : shell_(shell), controller_(screens, std::move(completion)) {}

ShellRegionPick::~ShellRegionPick() {
    if (controller_.isOpen()) shell_.close();
}

bool ShellRegionPick::begin() {
    if (controller_.isOpen()) cancel();
    // The end comes on a later turn, by which the controller is open.
    if (!shell_.open([this](std::optional<ShellRegionPicker::Drag> drag) { ended(drag); })) return false;
    controller_.begin();
    return true;
}

void ShellRegionPick::cancel() {
    if (!controller_.isOpen()) return;
    shell_.close();
    controller_.cancel();
}

void ShellRegionPick::ended(std::optional<ShellRegionPicker::Drag> drag) {
    if (!drag) {
        controller_.cancel();
        return;
    }
    // The controller speaks the coordinates of a picker covering its frame.
    const Rect& frame = controller_.frame();
    const auto inView = [&](Point p) { return Point{p.x - frame.x, p.y - frame.y}; };
    controller_.dragEnded(inView(drag->start), inView(drag->end));
}

}  // namespace halterby
