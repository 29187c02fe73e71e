#pragma once

#include <cstdio>
#include <string_view>

#include "platform/LogSink.h"

namespace halterby::desktop {

/// Writes lines as "halterby[category] level: message" to a stream.
class StreamLogSink final : public LogSink {
public:
    explicit StreamLogSink(std::FILE* stream) : stream_(stream) {}
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override;

private:
    std::FILE* stream_;
};

/// The systemd journal, under the identifier "halterby" with the category in HALTERBY_CATEGORY
/// and the priority by level. Falls back to stderr for good once the journal cannot be reached,
/// and also echoes to stderr when that is a terminal, so a run from a shell shows its log.
class JournalLogSink final : public LogSink {
public:
    JournalLogSink();
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override;

private:
    bool journalReachable_;
    bool echoToTerminal_;
    StreamLogSink stderr_{stderr};
};

}  // namespace halterby::desktop
