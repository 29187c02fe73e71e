// Shows one tray icon with Halterby's pictures, for tests that look at it in a real tray host.
// Each line read on standard input names a state and a variant ("locked dark"); the icon takes
// that picture. The program ends when its input does.

#include <iostream>
#include <optional>
#include <string>

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include "ui/Symbols.h"
#include "ui/TrayLook.h"

namespace {

std::optional<halterby::ui::TrayState> stateNamed(const std::string& name) {
    using halterby::ui::TrayState;
    for (const TrayState state : {TrayState::notPermitted, TrayState::panicReleased, TrayState::locked,
                                  TrayState::standby, TrayState::off}) {
        if (halterby::ui::stateName(state) == name) return state;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QSystemTrayIcon icon;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QApplication::quit();
            return;
        }
        const auto space = line.find(' ');
        const auto state = stateNamed(line.substr(0, space));
        if (!state || space == std::string::npos) {
            std::cerr << "tray probe: unknown picture " << line << std::endl;
            return;
        }
        const auto appearance =
            line.substr(space + 1) == "dark" ? halterby::Appearance::dark : halterby::Appearance::light;
        icon.setIcon(halterby::ui::trayIcon(*state, appearance));
        icon.show();
    });
    return QApplication::exec();
}
