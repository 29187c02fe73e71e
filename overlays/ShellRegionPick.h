#pragma once

// A region pick the desktop's compositor draws (ShellRegionPicker): it shows the drag and tells
// the drag's two corners; RegionPickerController turns them into the rectangle as it does for
// the program's own picker window (a drag under 16 × 16 is a click, the result is in global
// space, and the pick ends exactly once).

#include "overlays/RegionPickerController.h"
#include "platform/ScreenSource.h"
#include "platform/ShellRegionPicker.h"

namespace halterby {

class ShellRegionPick {
public:
    ShellRegionPick(ShellRegionPicker& shell, const ScreenSource& screens,
                    RegionPickerController::Completion completion);
    ShellRegionPick(const ShellRegionPick&) = delete;
    ShellRegionPick& operator=(const ShellRegionPick&) = delete;
    /// An open pick is taken down unheard.
    ~ShellRegionPick();

    /// Asks the compositor to show the picker; false, with nothing completed, when it cannot
    /// now.
    [[nodiscard]] bool begin();
    /// Ends an open pick with nothing, as Escape does.
    void cancel();
    [[nodiscard]] bool isOpen() const { return controller_.isOpen(); }

private:
    void ended(std::optional<ShellRegionPicker::Drag> drag);

    ShellRegionPicker& shell_;
    RegionPickerController controller_;
};

}  // namespace halterby
