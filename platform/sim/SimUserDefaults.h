#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/UserDefaults.h"

namespace halterby::sim {

/// User defaults in memory. Tests can make a key unreadable and make writes or moves fail; every
/// successful write is recorded in order.
class SimUserDefaults final : public UserDefaults {
public:
    [[nodiscard]] std::optional<std::string> data(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        if (found == values.end() || unreadable.contains(found->first)) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] bool hasData(std::string_view key) const override {
        return values.contains(std::string(key));
    }
    [[nodiscard]] std::optional<std::string> setData(std::string_view key, std::string_view bytes) override {
        if (writeFailure) return writeFailure;
        values[std::string(key)] = std::string(bytes);
        unreadable.erase(std::string(key));
        writes.emplace_back(key, bytes);
        return std::nullopt;
    }
    [[nodiscard]] std::optional<std::string> moveData(std::string_view from, std::string_view to) override {
        if (moveFailure) return moveFailure;
        auto node = values.extract(std::string(from));
        if (node.empty()) return std::string(from) + ": nothing stored";
        if (unreadable.erase(node.key()) != 0) unreadable.insert(std::string(to));
        node.key() = std::string(to);
        values.insert_or_assign(std::string(to), std::move(node.mapped()));
        return std::nullopt;
    }

    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> unreadable;  // stored but not readable, like a file without permission
    std::optional<std::string> writeFailure;        // the message a write fails with
    std::optional<std::string> moveFailure;         // the message a move fails with
    std::vector<std::pair<std::string, std::string>> writes;
};

}  // namespace halterby::sim
