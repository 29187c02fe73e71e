#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/UrlOpener.h"

namespace halterby::sim {

/// Records every URL it is asked to open and reports it opened.
class SimUrlOpener final : public UrlOpener {
public:
    bool open(std::string_view url) override {
        opened.emplace_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

}  // namespace halterby::sim
