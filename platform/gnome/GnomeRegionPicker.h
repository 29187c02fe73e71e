#pragma once

// The region picker under GNOME Shell: drawn by Halterby's extension as shell actors over every
// monitor, which reports the drag in stage coordinates; here it becomes global space, in whole
// pixels as the pointer's place is read. A picker open when the extension leaves the bus
// (the screen locked) ends with nothing.

#include "platform/Registration.h"
#include "platform/ShellRegionPicker.h"
#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

class GnomeRegionPicker final : public ShellRegionPicker {
public:
    GnomeRegionPicker(GnomeShell& shell, GnomeDisplays& displays);
    GnomeRegionPicker(const GnomeRegionPicker&) = delete;
    GnomeRegionPicker& operator=(const GnomeRegionPicker&) = delete;
    ~GnomeRegionPicker() override;

    [[nodiscard]] bool open(Ended ended) override;
    void close() override;

private:
    void end(std::optional<Drag> drag);

    GnomeShell& shell_;
    GnomeDisplays& displays_;
    Ended ended_;               // set while a picker is open
    std::uint32_t picker_ = 0;  // its number
    Registration outcomes_;
    Registration lost_;
};

}  // namespace halterby::gnome
