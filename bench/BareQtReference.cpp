// The least a Qt tray program with a window does, as the reference Halterby's start-up and
// memory are measured against: a tray icon, and (unless --tray-only) a plain window shown.
// Once its event loop runs it prints the three lines the footprint benchmark waits for, as
// Halterby prints one per registered hotkey.

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    const bool trayOnly = argc > 1 && std::strcmp(argv[1], "--tray-only") == 0;
    QApplication app(argc, argv);
    QPixmap picture(22, 22);
    picture.fill(Qt::darkGray);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    QWidget window;
    if (!trayOnly) {
        window.resize(720, 520);
        window.show();
    }
    QTimer::singleShot(0, [] {
        for (int i = 0; i < 3; ++i) std::printf("Registered reference %d\n", i);
        std::fflush(stdout);
    });
    return QApplication::exec();
}
