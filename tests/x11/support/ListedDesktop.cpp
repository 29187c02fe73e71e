/*
 * Builds a desktop for window-list tests: a private X session, a second connection to the same
 * server and an X11WindowList that reads desktop entries written to the session's temporary
 * directory. The setters change window properties over the session's connection, as a client
 * would, while the list gets its events through the other one. A change therefore has to be
 * flushed on the first connection before settle() or a waiting call on the second can show its
 * effect. The queries take a new listing at each call.
 */
#include "tests/x11/support/ListedDesktop.h"

#include <fstream>

namespace halterby::xtest {

namespace {

// Entries as distributions install them, for the matching rules to find.
constexpr const char* kEntries[][2] = {
    {"debian-xterm.desktop",
     "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nStartupWMClass=XTerm\n"},
    {"org.example.Gtk.desktop", "[Desktop Entry]\nType=Application\nName=Gtk Example\nExec=gtk-example\n"},
    {"firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox-esr\n"},
    // As Steam writes a game's entry.
    {"Some Game.desktop",
     "[Desktop Entry]\nName=Some Game\nComment=Play this game on Steam\nExec=steam steam://rungameid/12345\n"
     "Icon=steam_icon_12345\nTerminal=false\nType=Application\nCategories=Game;\n"},
};

}  // namespace

// The order matters: the list needs the open connection and the finished directory. The members
// are declared in the same order, so the list is destroyed before the connection and the
// connection before the server it talks to.
std::unique_ptr<ListedDesktop> ListedDesktop::start(const XSession::Options& options,
                                                    XSession::StartError& error) {
    std::unique_ptr<ListedDesktop> desktop(new ListedDesktop());
    desktop->session = XSession::start(options, error);
    if (!desktop->session) return nullptr;
    desktop->connection = x11::X11Connection::open(desktop->session->display(), desktop->log.main);
    if (!desktop->connection) {
        // The false flag says that Xvfb itself was available, so a test that skips when it is not
        // still fails here.
        error = {false, "cannot connect to " + desktop->session->display()};
        return nullptr;
    }
    desktop->applications = desktop->session->tempDir() / "applications";
    std::filesystem::create_directories(desktop->applications);
    // Each stream is a temporary that closes at the end of its statement, so the entries are
    // complete on disk before the list is made.
    for (const auto& [name, text] : kEntries) std::ofstream(desktop->applications / name) << text;
    // Listings never age out here, so a listing that follows a change shows an event told of it.
    desktop->windows = std::make_unique<x11::X11WindowList>(
        *desktop->connection, std::vector{desktop->applications}, std::chrono::hours(1));
    return desktop;
}

void ListedDesktop::setText(xcb_window_t window, const std::string& property, const std::string& type,
                            std::string_view bytes) {
    // The atoms are looked up with round trips before this request is queued, so the change itself
    // stays in the buffer until the caller flushes or makes another round trip.
    xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, window, session->atom(property),
                        session->atom(type), 8, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

void ListedDesktop::setCardinal(xcb_window_t window, const std::string& property, std::uint32_t value) {
    xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, window, session->atom(property),
                        XCB_ATOM_CARDINAL, 32, 1, &value);
}

void ListedDesktop::setAtoms(xcb_window_t window, const std::string& property,
                             const std::vector<std::string>& names) {
    std::vector<xcb_atom_t> atoms;
    for (const auto& name : names) atoms.push_back(session->atom(name));
    xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, window, session->atom(property),
                        XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

void ListedDesktop::setClass(xcb_window_t window, const std::string& instance, const std::string& className) {
    // The second NUL belongs to the value: "xterm" and "XTerm" make 12 bytes, 5 + 1 + 5 + 1.
    std::string names = instance;
    names.push_back('\0');
    names += className;
    names.push_back('\0');
    setText(window, "WM_CLASS", "STRING", names);
}

std::optional<WindowRecord> ListedDesktop::listed(xcb_window_t window) {
    const auto records = windows->listWindows();
    // A failed listing and a window that is not in it give the same empty result.
    if (!records) return std::nullopt;
    for (const auto& record : *records) {
        if (record.id == window) return record;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> ListedDesktop::numbers() {
    std::vector<std::uint32_t> out;
    const auto records = windows->listWindows();
    if (!records) return out;
    for (const auto& record : *records) out.push_back(record.id);
    return out;
}

void ListedDesktop::settle() {
    (void)connection->atom("WM_NAME");
    // Only this connection is drained; requests still buffered on the session's connection are not
    // sent by it.
    connection->drain();
}

bool ListedDesktop::waitUntil(const std::function<bool()>& done) {
    return pumpUntil(done, std::chrono::seconds(10));
}

std::optional<std::uint32_t> ListedDesktop::waitForWindowOf(std::int32_t pid) {
    std::optional<std::uint32_t> found;
    (void)waitUntil([&] {
        const auto records = windows->listWindows();
        if (!records) return false;
        for (const auto& record : *records) {
            // A process may have windows listed that are not on screen; those are passed over and
            // the wait goes on.
            if (record.isOnScreen && record.processId == pid) {
                found = record.id;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::string> ListedDesktop::errors() const {
    std::vector<std::string> out;
    for (const auto& entry : sink.entries) {
        if (entry.level == LogLevel::error) out.push_back(entry.message);
    }
    return out;
}

}  // namespace halterby::xtest
