#pragma once

// The program-wide notifications by which any part asks for the main window or a picker.
// Observers are held only as long as their subscription lives, so one that fires after its
// receiver is gone cannot happen.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Observable.h"

namespace halterby {

namespace notification {
inline constexpr std::string_view openMain = "halterbyOpenMain";
inline constexpr std::string_view openWindowPicker = "halterbyOpenWindowPicker";
inline constexpr std::string_view startRegionPicker = "halterbyStartRegionPicker";
}  // namespace notification

class NotificationCenter {
public:
    /// Calls every current observer of `name`, in the order they started observing.
    void post(std::string_view name);
    /// Calls `observer` for each later post of `name` until the subscription is dropped.
    [[nodiscard]] Subscription observe(std::string_view name, std::function<void()> observer);

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<std::function<void()>> observer;
    };
    struct Observers {
        std::uint64_t next = 1;
        std::vector<Entry> list;
    };
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace halterby
