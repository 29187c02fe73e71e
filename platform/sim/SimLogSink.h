/*
 * Keeps log lines in memory, so a test can compare whole entries or pull out the messages of one
 * category.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/LogSink.h"

namespace halterby::sim {

/// Keeps every line, for tests to read back.
class SimLogSink final : public LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string subsystem;
        std::string category;
        std::string message;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override {
        // The views are copied into owned strings, because the entry outlives the call and the
        // caller's buffers may not.
        entries.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
    }

    /// The messages written to one category, in order.
    [[nodiscard]] std::vector<std::string> messages(std::string_view category) const {
        // Looks at the category alone, so lines of different subsystems that share a category name
        // come back mixed, in writing order.
        std::vector<std::string> out;
        for (const auto& e : entries) {
            if (e.category == category) out.push_back(e.message);
        }
        return out;
    }

    std::vector<Entry> entries;
};

}  // namespace halterby::sim
