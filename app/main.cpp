// Halterby's entry point. For now it sets up logging and reports that it started.

#include "model/Log.h"
#include "platform/linux/JournalLogSink.h"

int main() {
    halterby::desktop::JournalLogSink sink;
    const halterby::Log log(sink);
    log.main.info("Halterby %{public}s started", {std::string_view(HALTERBY_VERSION)});
    return 0;
}
