#include "tests/x11/support/XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace halterby::xtest {

namespace {

using Clock = std::chrono::steady_clock;

// openbox with no key or mouse bindings, so it grabs nothing the tests press.
constexpr const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

/// argv for execvp, built before fork so the child only execs.
struct Argv {
    explicit Argv(const std::vector<std::string>& args) : strings(args) {
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

/// Forks and execs; the child dies with its parent, keeps `keepFd` open, and has its output
/// sent to `logPath`. Everything the child needs is prepared before the fork.
pid_t forkExec(const Argv& argv, const std::vector<std::pair<std::string, std::string>>& overrides,
               int keepFd, const std::string& logPath) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& [k, v] : overrides) replaced = replaced || entry.starts_with(k + "=");
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [k, v] : overrides) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    if (keepFd >= 0) {
        const int flags = ::fcntl(keepFd, F_GETFD);
        ::fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    ::execvpe(argv.pointers[0], argv.pointers.data(), envp.data());
    ::_exit(127);
}

bool waitExited(pid_t pid, Clock::duration timeout, int* status) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const pid_t done = ::waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

std::unique_ptr<XSession> XSession::start(const Options& options, StartError& error) {
    std::unique_ptr<XSession> session(new XSession());
    if (!session->launch(options, error)) return nullptr;
    return session;
}

bool XSession::launch(const Options& options, StartError& error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "halterby-x11-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = {false, "cannot make a temporary directory"};
        return false;
    }
    tempDir_ = pattern;
    const std::string serverLog = (tempDir_ / "xvfb.log").string();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = {false, "pipe failed"};
        return false;
    }
    std::vector<std::string> serverArgs{"Xvfb",     "-displayfd", std::to_string(fds[1]),
                                        "-noreset", "-nolisten",  "tcp",
                                        "-screen",  "0",          options.screen};
    serverArgs.insert(serverArgs.end(), options.serverArguments.begin(), options.serverArguments.end());
    const Argv serverArgv(serverArgs);
    server_ = forkExec(serverArgv, {}, fds[1], serverLog);
    ::close(fds[1]);
    // Xvfb writes the display number it took once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = {true, "Xvfb did not report a display (is it installed?)"};
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));

    connection_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        error = {true, "cannot connect to Xvfb at " + display_};
        return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    free(xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr));

    if (options.windowManager) {
        const auto configPath = tempDir_ / "rc.xml";
        std::ofstream(configPath) << kOpenboxConfig;
        const Argv wm({"openbox", "--sm-disable", "--config-file", configPath.string()});
        const std::string home = tempDir_.string();
        children_.push_back(forkExec(wm,
                                     {{"DISPLAY", display_},
                                      {"HOME", home},
                                      {"XDG_CONFIG_HOME", home},
                                      {"XDG_CACHE_HOME", home},
                                      {"XDG_DATA_HOME", home}},
                                     -1, (tempDir_ / "openbox.log").string()));
        // openbox announces itself with _NET_SUPPORTING_WM_CHECK on the root.
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t check = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(atom);
        const bool ready = pumpUntil(
            [&] {
                xcb_get_property_reply_t* p = xcb_get_property_reply(
                    connection_, xcb_get_property(connection_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1),
                    nullptr);
                const bool has = p != nullptr && xcb_get_property_value_length(p) > 0;
                free(p);
                return has;
            },
            std::chrono::seconds(15));
        if (!ready) {
            error = {false, "openbox did not start"};
            return false;
        }
    }
    return true;
}

XSession::~XSession() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopChild(*it);
    if (server_ > 0) stopChild(server_);
    std::error_code ec;
    if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_, ec);
}

void XSession::stopChild(pid_t pid) {
    if (pid <= 0) return;
    int status = 0;
    ::kill(pid, SIGTERM);
    if (!waitExited(pid, std::chrono::seconds(3), &status)) {
        ::kill(pid, SIGKILL);
        waitExited(pid, std::chrono::seconds(3), &status);
    }
}

pid_t XSession::spawn(const std::vector<std::string>& argv) {
    const pid_t pid = forkExec(Argv(argv), {{"DISPLAY", display_}}, -1, (tempDir_ / "children.log").string());
    children_.push_back(pid);
    return pid;
}

bool XSession::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    const pid_t pid = forkExec(Argv(argv), {{"DISPLAY", display_}}, -1, (tempDir_ / "children.log").string());
    int status = 0;
    if (!waitExited(pid, timeout, &status)) {
        ::kill(pid, SIGKILL);
        waitExited(pid, std::chrono::seconds(3), &status);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void XSession::killServer() {
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        int status = 0;
        waitExited(server_, std::chrono::seconds(5), &status);
        server_ = -1;
    }
}

void XSession::exportEnvironment() const {
    std::filesystem::create_directories(tempDir_ / "config");
    std::filesystem::create_directories(tempDir_ / "run");
    std::filesystem::permissions(tempDir_ / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (tempDir_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (tempDir_ / "run").c_str(), 1);
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
}

Rect XSession::createWindow(int x, int y, int width, int height) {
    return openWindow(x, y, width, height).area;
}

xcb_atom_t XSession::atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

XSession::ClientWindow XSession::openWindow(int x, int y, int width, int height,
                                            const std::function<void(xcb_window_t)>& beforeMap) {
    xcb_connection_t* c = connection_;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // WM_NORMAL_HINTS with a user-given position and size, so openbox keeps them.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    hints[3] = static_cast<std::uint32_t>(width);
    hints[4] = static_cast<std::uint32_t>(height);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);
    const char title[] = "halterby test window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    if (beforeMap) beforeMap(window);
    xcb_map_window(c, window);
    xcb_flush(c);
    bool mapped = false;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    auto nextMap = Clock::now() + std::chrono::milliseconds(200);
    while (!mapped && Clock::now() < deadline) {
        // openbox announces itself before it handles map requests, and one that comes while
        // it is still starting is lost: ask again until the window shows.
        if (Clock::now() >= nextMap) {
            xcb_map_window(c, window);
            xcb_flush(c);
            nextMap = Clock::now() + std::chrono::milliseconds(200);
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window) {
                mapped = true;
            }
            free(event);
        }
        if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root_, 0, 0), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    ClientWindow opened{window, {}};
    if (at != nullptr && geometry != nullptr) {
        opened.area = {double(at->dst_x), double(at->dst_y), double(geometry->width),
                       double(geometry->height)};
    }
    free(at);
    free(geometry);
    return opened;
}

void XSession::moveBy(int dx, int dy) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE,
                        static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy), 0);
}

void XSession::moveTo(int x, int y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
}

void XSession::warpTo(Point to) {
    xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(to.x),
                     static_cast<std::int16_t>(to.y));
}

void XSession::key(std::uint8_t keycode, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

void XSession::button(std::uint8_t number, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

void XSession::flush() {
    xcb_flush(connection_);
}

Point XSession::pointer() {
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    Point p{-1, -1};
    if (reply != nullptr) p = {double(reply->root_x), double(reply->root_y)};
    free(reply);
    return p;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        // A real loop turn: the dispatcher sleeps (so connections drain on aboutToBlock) and
        // wakes on their sockets or after a short slice.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void pumpOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace halterby::xtest
