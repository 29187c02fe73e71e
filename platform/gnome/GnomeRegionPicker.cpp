#include "platform/gnome/GnomeRegionPicker.h"

#include <cmath>
#include <utility>

namespace halterby::gnome {

GnomeRegionPicker::GnomeRegionPicker(GnomeShell& shell, GnomeDisplays& displays)
    : shell_(shell),
      displays_(displays),
      outcomes_(shell.regionPickerEnded.add([this](const RegionPickerOutcome& outcome) {
          // The end of a picker replaced meanwhile is no news.
          if (!ended_ || outcome.picker != picker_) return;
          if (!outcome.drawn) {
              end(std::nullopt);
              return;
          }
          // The pixel the pointer is on, as GetPointer reads it.
          const Point o = displays_.origin();
          end(Drag{{std::floor(outcome.x1) - o.x, std::floor(outcome.y1) - o.y},
                   {std::floor(outcome.x2) - o.x, std::floor(outcome.y2) - o.y}});
      })),
      lost_(shell.lost.add([this] { end(std::nullopt); })) {}

GnomeRegionPicker::~GnomeRegionPicker() {
    close();
}

bool GnomeRegionPicker::open(Ended ended) {
    close();
    const auto picker = shell_.openRegionPicker();
    if (!picker) return false;
    picker_ = *picker;
    ended_ = std::move(ended);
    return true;
}

void GnomeRegionPicker::close() {
    if (!ended_) return;
    ended_ = nullptr;
    shell_.closeRegionPicker();
}

void GnomeRegionPicker::end(std::optional<Drag> drag) {
    // The callback may open the next picker, so it runs from a copy, last.
    if (const Ended ended = std::exchange(ended_, nullptr)) ended(drag);
}

}  // namespace halterby::gnome
