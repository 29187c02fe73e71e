// Confines the pointer of an X display to a rectangle and keeps it so until killed. Used to
// show that a confining process that dies leaves nothing behind on the server.
// Usage: confine_child DISPLAY X Y WIDTH HEIGHT — prints "engaged" once confined.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "core/ConfinementEngine.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/x11/X11EventTap.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s DISPLAY X Y WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    halterby::desktop::JournalLogSink sink;
    const halterby::Log log(sink);
    const std::string display = argv[1];
    halterby::x11::X11EventTap tap({display, false}, log);
    halterby::ConfinementEngine engine(tap, log);
    if (!engine.installTap()) return 1;
    engine.engage({std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5])});
    std::printf("engaged\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
