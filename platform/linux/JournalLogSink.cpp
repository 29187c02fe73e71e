/*
 * Sends log lines to the systemd journal as structured fields, or to a stdio stream when the
 * journal cannot take them. JournalLogSink sets two flags at construction, for a writable socket
 * and for a terminal, and its write() chooses the outputs from them.
 */
#include "platform/linux/JournalLogSink.h"

#include <string>

#include <stdio.h>
#include <syslog.h>
#include <unistd.h>

#include <systemd/sd-journal.h>

namespace halterby::desktop {

namespace {

int priorityOf(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return LOG_DEBUG;
        case LogLevel::info: return LOG_INFO;
        case LogLevel::error: return LOG_ERR;
    }
    return LOG_INFO;
}

const char* nameOf(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::error: return "error";
    }
    return "info";
}

}  // namespace

void StreamLogSink::write(LogLevel level, std::string_view /*subsystem*/, std::string_view category,
                          std::string_view message) {
    // A string_view need not end in a NUL, so its length is passed as the precision.
    std::fprintf(stream_, "halterby[%.*s] %s: %.*s\n", static_cast<int>(category.size()), category.data(),
                 nameOf(level), static_cast<int>(message.size()), message.data());
    std::fflush(stream_);
}

// sd_journal_send reports success when the journal's socket is missing, so look for it.
JournalLogSink::JournalLogSink(const char* socket, std::FILE* fallback)
    : journalReachable_(::access(socket, W_OK) == 0),
      echoToTerminal_(::isatty(::fileno(fallback)) == 1),
      fallback_(fallback) {}

void JournalLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
                           std::string_view message) {
    if (journalReachable_) {
        // Every value goes through "%s": a message must never act as a format.
        const std::string text(message);
        // The "%s" fields need NUL-terminated strings, which a string_view does not promise, hence
        // the copies.
        const std::string cat(category);
        const std::string sub(subsystem);
        const int result = sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", priorityOf(level),
                                           "SYSLOG_IDENTIFIER=halterby", "HALTERBY_CATEGORY=%s", cat.c_str(),
                                           "HALTERBY_SUBSYSTEM=%s", sub.c_str(), nullptr);
        // Clearing the flag here makes the test below print this same message, so the line that
        // met the error still appears on the fallback stream.
        if (result < 0) journalReachable_ = false;
    }
    if (!journalReachable_ || echoToTerminal_) fallback_.write(level, subsystem, category, message);
}

}  // namespace halterby::desktop
