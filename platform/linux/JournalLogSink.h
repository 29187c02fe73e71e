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
    static constexpr const char* journalSocket = "/run/systemd/journal/socket";

    /// `socket` is where the journal is looked for and `fallback` where lines go without it;
    /// tests give their own.
    explicit JournalLogSink(const char* socket = journalSocket, std::FILE* fallback = stderr);
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override;

private:
    bool journalReachable_;
    bool echoToTerminal_;
    StreamLogSink fallback_;
};

}  // namespace halterby::desktop
