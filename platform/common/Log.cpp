/*
 * Expands log formats and hands the finished text to the sink. LogChannel::write calls
 * renderLogMessage, which walks the format once and lets appendArg decide for each placeholder
 * whether its argument is shown or redacted.
 */
#include "platform/common/Log.h"

#include <string>

namespace halterby {

namespace {

constexpr std::string_view kPrivate = "<private>";

void appendArg(std::string& out, const LogArg* arg, bool isPublic) {
    if (arg == nullptr) return;  // fewer arguments than placeholders: leave the gap empty
    // Tested before the privacy flag, so a number is printed under any placeholder, even "%s".
    if (const auto* number = std::get_if<std::int64_t>(arg)) {
        out += std::to_string(*number);
    } else if (isPublic) {
        out += std::get<std::string_view>(*arg);
    } else {
        out += kPrivate;
    }
}

}  // namespace

std::string renderLogMessage(std::string_view format, std::span<const LogArg> args) {
    static constexpr std::string_view kPublicText = "%{public}s";
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    // Arguments are used up strictly in order; surplus ones are ignored.
    auto take = [&]() -> const LogArg* { return next < args.size() ? &args[next++] : nullptr; };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A lone "%" at the very end is ordinary text.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const std::string_view rest = format.substr(i);
        if (rest.starts_with(kPublicText)) {
            appendArg(out, take(), true);
            // The loop's own ++i steps over the tenth and last character of the placeholder.
            i += kPublicText.size() - 1;
        } else if (rest.starts_with("%s")) {
            appendArg(out, take(), false);
            ++i;
        } else if (rest.starts_with("%d")) {
            // A number is shown as such; a text in its place is still a text and stays private.
            appendArg(out, take(), false);
            ++i;
        } else if (rest.starts_with("%%")) {
            out += '%';
            ++i;
        } else {
            // An unknown placeholder is copied as written and uses no argument.
            out += c;
        }
    }
    return out;
}

void LogChannel::write(LogLevel level, std::string_view format, std::initializer_list<LogArg> args) const {
    sink_->write(level, subsystem_, category_,
                 renderLogMessage(format, std::span(args.begin(), args.size())));
}

}  // namespace halterby
