#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SoundPlayer.h"

namespace halterby::sim {

/// Knows the sounds in `available`; records what it played.
class SimSoundPlayer final : public SoundPlayer {
public:
    bool play(std::string_view name) override {
        if (!available.contains(std::string(name))) return false;
        played.emplace_back(name);
        return true;
    }
    std::set<std::string> available{"Tink", "Pop"};
    std::vector<std::string> played;
};

}  // namespace halterby::sim
