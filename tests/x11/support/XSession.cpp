/*
 * Runs a private Xvfb server in a temporary directory, with a window manager if asked, and drives
 * it over an XCB connection of its own. Starting goes from directory to server, connection and
 * window manager, and a failure at any step destroys the half-built session, whose destructor
 * undoes what was done so far. Child processes are started by forkExec(); those that outlive the
 * call that made them are remembered so that the destructor can stop them. Input requests are only
 * queued, so callers must flush() or make a round trip before they count on them. Starting a
 * window manager also runs Qt event loop turns and so needs a QCoreApplication.
 */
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
#include <iterator>
#include <string_view>
#include <thread>

#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace halterby::xtest {

namespace {

using Clock = std::chrono::steady_clock;

// openbox with no key or mouse bindings, so it grabs nothing the tests press.
std::string openboxConfig(bool focusFollowsMouse) {
    const std::string focus = focusFollowsMouse ? "<followMouse>yes</followMouse>" : "";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew>)" +
           focus + R"(</focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";
}

// Without a configuration file i3 runs its wizard; the stock file binds Super and starts a bar
// with a status program. The header line keeps i3 from taking this for an old-style file.
constexpr const char* kI3Config = "# i3 config file (v4)\nfont pango:monospace 8\n";

// The stock style sets a wallpaper through fbsetbg, which puts up a dialog when no wallpaper
// setter works; fluxbox copies its other stock files into the empty home on its own.
constexpr const char* kFluxboxOverlay = "background: none\n";

// The stock left Super key opens IceWM's start menu, which then holds the keyboard.
constexpr const char* kIcewmPreferences = "Win95Keys=0\n";

// A session bus that activates nothing: xfwm4 will not start without one, and the defaults it
// reads when xfconfd is absent are its stock settings.
std::string busConfig(const std::filesystem::path& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path=" +
           socket.string() +
           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           // The stock session bus's rules: with fewer, xfconf cannot start and xfwm4 gives up after 20 s.
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
           "</policy></busconfig>\n";
}

bool isInstalled(const std::string& program) {
    // Looks along PATH before anything is forked, because a failed exec shows only as a child that
    // exits with 127. Empty PATH entries are skipped.
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto end = rest.find(':');
        const std::filesystem::path dir(rest.substr(0, end));
        if (!dir.empty() && ::access((dir / program).c_str(), X_OK) == 0) return true;
        // With "/usr/bin:/bin" the first turn tries /usr/bin and leaves "/bin"; the second finds
        // no colon, tries /bin and ends the loop.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return false;
}

std::string tailOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file of 1000 characters gives "..." and its last 600. One that cannot be opened gives an
    // empty text, so error messages can use this without a check.
    return text.size() > 600 ? "..." + text.substr(text.size() - 600) : text;
}

/// argv for execvp, built before fork so the child only execs.
struct Argv {
    explicit Argv(const std::vector<std::string>& args) : strings(args) {
        // The pointers lead into `strings`, so they are taken once it is complete. A copy of an
        // Argv would still point into the original's strings, which is why it is handed on by
        // reference.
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
        // Comparing with the "=" included keeps DISPLAY from also matching a variable whose name
        // merely begins that way. Inherited entries are dropped rather than followed by a second
        // one of the same name, since which duplicate a program reads is up to it.
        for (const auto& [k, v] : overrides) replaced = replaced || entry.starts_with(k + "=");
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [k, v] : overrides) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Taken only after the last push_back, which could move the strings and leave these pointers
    // dangling.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // Read before the fork so that the child can compare it with its own parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between the fork and the prctl call, the death signal will not come; a
    // changed parent number shows that case, and the child leaves at once.
    if (::getppid() != parent) ::_exit(127);
    // A group of its own, as a desktop starts programs: in the test's group, a child stopped
    // with SIGSTOP is sent SIGHUP by the kernel when the group it shares becomes orphaned.
    ::setpgid(0, 0);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    if (keepFd >= 0) {
        // The flag is cleared in the child alone, so this one descriptor survives the exec while
        // the parent's copy stays close-on-exec and does not leak into children started later.
        const int flags = ::fcntl(keepFd, F_GETFD);
        ::fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    ::execvpe(argv.pointers[0], argv.pointers.data(), envp.data());
    ::_exit(127);
}

bool waitExited(pid_t pid, Clock::duration timeout, int* status) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // waitpid has no timeout, so it is polled. The child is checked before the deadline, which
        // means that even a zero timeout looks once.
        const pid_t done = ::waitpid(pid, status, WNOHANG);
        // ECHILD means that somebody else has reaped the child already: it counts as exited, but
        // `status` is left as the caller set it.
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

std::unique_ptr<XSession> XSession::start(const Options& options, StartError& error) {
    std::unique_ptr<XSession> session(new XSession());
    // Returning here destroys the session, and the destructor copes with whatever part of it
    // launch() had set up.
    if (!session->launch(options, error)) return nullptr;
    return session;
}

bool XSession::launch(const Options& options, StartError& error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "halterby-x11-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so the pattern must be a writable string.
    // tempDir_ is set only after success, since the destructor deletes that directory with all its
    // contents.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = {false, "cannot make a temporary directory"};
        return false;
    }
    tempDir_ = pattern;
    const std::string serverLog = (tempDir_ / "xvfb.log").string();

    int fds[2];
    // Close-on-exec from the start; forkExec() lifts it for the write end in the server's process
    // only.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = {false, "pipe failed"};
        return false;
    }
    // With -displayfd the server picks a free display number itself, so sessions running side by
    // side do not compete for one. -noreset keeps its state when the last client disconnects.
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
    // The number may arrive in pieces, so reading goes on until the newline. Each poll lasts at
    // most 100 ms, which keeps the deadline in force while nothing comes.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // The parent has closed its own write end, so end of file means that the server is gone.
        // The wait then ends at once instead of running to 15 s.
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = {true, "Xvfb did not report a display (is it installed?)"};
        return false;
    }
    // "7\n" becomes ":7".
    display_ = ":" + number.substr(0, number.find('\n'));

    connection_ = xcb_connect(display_.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for; the
    // destructor releases the object in that case too.
    if (xcb_connection_has_error(connection_) != 0) {
        error = {true, "cannot connect to Xvfb at " + display_};
        return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    free(xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr));

    return startWindowManager(options.windowManager, error);
}

std::string_view nameOf(WindowManager windowManager) {
    switch (windowManager) {
        case WindowManager::none: return "none";
        case WindowManager::openbox: return "openbox";
        case WindowManager::openboxFocusFollowsMouse: return "openbox_ffm";
        case WindowManager::i3: return "i3";
        case WindowManager::fluxbox: return "fluxbox";
        case WindowManager::icewm: return "icewm";
        case WindowManager::xfwm4: return "xfwm4";
    }
    return "unknown";
}

bool XSession::startWindowManager(WindowManager windowManager, StartError& error) {
    if (windowManager == WindowManager::none) return true;
    const std::filesystem::path home = tempDir_;
    // The window manager's own files (i3's command socket among them) stay in the session.
    std::filesystem::create_directories(home / "run");
    // The runtime directory must be open to its owner alone, as the XDG base directory rules
    // demand of it.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    // These replace the user's own values, so the window manager reads and writes its settings in
    // the temporary directory. As XDG_CONFIG_HOME is the directory itself, there is no .config
    // level below it.
    std::vector<std::pair<std::string, std::string>> environment{{"DISPLAY", display_},
                                                                 {"HOME", home.string()},
                                                                 {"XDG_CONFIG_HOME", home.string()},
                                                                 {"XDG_CACHE_HOME", home.string()},
                                                                 {"XDG_DATA_HOME", home.string()},
                                                                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                                                                 {"NO_AT_BRIDGE", "1"}};
    std::vector<std::string> argv;
    switch (windowManager) {
        case WindowManager::none: return true;
        case WindowManager::openbox:
        case WindowManager::openboxFocusFollowsMouse:
            std::ofstream(home / "rc.xml")
                << openboxConfig(windowManager == WindowManager::openboxFocusFollowsMouse);
            argv = {"openbox", "--sm-disable", "--config-file", (home / "rc.xml").string()};
            break;
        case WindowManager::i3:
            std::ofstream(home / "i3.config") << kI3Config;
            argv = {"i3", "-c", (home / "i3.config").string()};
            break;
        case WindowManager::fluxbox:
            std::filesystem::create_directories(home / ".fluxbox");
            std::ofstream(home / ".fluxbox" / "overlay") << kFluxboxOverlay;
            argv = {"fluxbox"};
            break;
        case WindowManager::icewm:
            std::filesystem::create_directories(home / ".icewm");
            std::ofstream(home / ".icewm" / "preferences") << kIcewmPreferences;
            argv = {"icewm"};
            break;
        case WindowManager::xfwm4: {
            // Checked before the bus is started: without dbus-daemon, startBus() would wait its
            // full 10 s for a socket that nobody makes.
            for (const std::string program : {"xfwm4", "dbus-daemon"}) {
                if (!isInstalled(program)) {
                    error = {false, program + " is not installed (scripts/install-deps installs it)"};
                    return false;
                }
            }
            const std::string bus = startBus();
            if (bus.empty()) {
                error = {false, "the message bus xfwm4 needs did not start"};
                return false;
            }
            environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus);
            argv = {"xfwm4", "--compositor=on", "--sm-client-disable"};
            break;
        }
    }
    const std::string name(nameOf(windowManager));
    // The program is looked up by argv[0] and not by `name`, which can differ: the
    // focus-follows-mouse variant is named openbox_ffm but runs openbox.
    if (!isInstalled(argv.front())) {
        error = {false, argv.front() + " is not installed (scripts/install-deps installs it)"};
        return false;
    }
    const auto logPath = tempDir_ / (name + ".log");
    const pid_t pid = forkExec(Argv(argv), environment, -1, logPath.string());
    // Recorded before the wait, so the destructor stops it on the failure paths below as well.
    children_.push_back(pid);
    // Every one of them announces itself with _NET_SUPPORTING_WM_CHECK on the root.
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    bool exited = false;
    const bool ready = pumpUntil(
        [&] {
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool has = p != nullptr && xcb_get_property_value_length(p) > 0;
            free(p);
            // Watching for an early exit saves waiting out the 15 s. This waitpid reaps the child,
            // so its number has to leave children_ afterwards.
            exited = !has && ::waitpid(pid, nullptr, WNOHANG) == pid;
            return has || exited;
        },
        std::chrono::seconds(15));
    if (exited) children_.pop_back();  // reaped already: its number may be another process's soon
    // pumpUntil() also returns true when the program exited, hence both tests: `ready` false is
    // the timeout, `exited` true the early end.
    if (!ready || exited) {
        error = {false, name + (exited ? " exited at start" : " did not announce itself in 15 s") +
                            "; its output: " + tailOf(logPath)};
        return false;
    }
    // Some announce themselves before they handle map requests, and a window mapped meanwhile
    // never shows: one of ours that shows proves they have got that far.
    const ClientWindow probe = openWindow(0, 0, 64, 64);
    if (probe.area.width <= 0) {
        error = {false, name + " did not show a window; its output: " + tailOf(logPath)};
        return false;
    }
    xcb_destroy_window(connection_, probe.id);
    xcb_flush(connection_);
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    // Waits for the window manager to forget the probe, so that a test does not find it in the
    // client list. The result is ignored: after 5 s the start goes on regardless.
    pumpUntil(
        [&] {
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, root_, clientList, XCB_ATOM_WINDOW, 0, 1024),
                nullptr);
            bool listed = false;
            if (p != nullptr) {
                const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(p));
                // The value's length is in bytes and a window number takes 4, so 12 bytes hold
                // three windows.
                for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
                    listed = listed || ids[i] == probe.id;
            }
            free(p);
            return !listed;
        },
        std::chrono::seconds(5));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) free(event);
    return true;
}

std::string XSession::startBus() {
    const auto socket = tempDir_ / "bus";
    std::ofstream(tempDir_ / "bus.conf") << busConfig(socket);
    // --nofork keeps the daemon in the process whose number is recorded here; if it went to the
    // background, stopping that number would not stop the bus.
    children_.push_back(
        forkExec(Argv({"dbus-daemon", "--config-file=" + (tempDir_ / "bus.conf").string(), "--nofork"}), {},
                 -1, (tempDir_ / "dbus.log").string()));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The socket file's appearance is the sign that the bus is up. The empty string returned on
    // timeout is what the caller takes as failure.
    while (!std::filesystem::exists(socket)) {
        if (Clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "unix:path=" + socket.string();
}

XSession::~XSession() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    // Children go in reverse order of their start: spawned programs first, then the window
    // manager, then the bus it uses. The server follows, and the directory is removed last because
    // the others keep files in it.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopChild(*it);
    if (server_ > 0) stopChild(server_);
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_, ec);
}

void XSession::stopChild(pid_t pid) {
    if (pid <= 0) return;
    // A child the caller has reaped is gone, and its number may by now be any other process's
    // on the machine: only a child not yet reaped is ours to signal.
    siginfo_t info{};
    // WNOWAIT leaves an exited child waitable, so waitExited() can still reap it below. The call
    // succeeds for a running child too and fails for one already reaped.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    int status = 0;
    ::kill(pid, SIGTERM);
    // SIGTERM gets 3 s before SIGKILL follows. A child stopped with SIGSTOP does not act on the
    // first but is ended by the second.
    if (!waitExited(pid, std::chrono::seconds(3), &status)) {
        ::kill(pid, SIGKILL);
        waitExited(pid, std::chrono::seconds(3), &status);
    }
}

pid_t XSession::spawn(const std::vector<std::string>& argv) {
    // Nothing waits for the exec, so a program that cannot be run still yields a process number,
    // and that process exits with 127.
    const pid_t pid = forkExec(Argv(argv), {{"DISPLAY", display_}}, -1, (tempDir_ / "children.log").string());
    children_.push_back(pid);
    return pid;
}

bool XSession::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    // Not added to children_, because the child is reaped before this returns. The wait blocks
    // without running the Qt event loop, so the caller's own handlers do not run meanwhile.
    const pid_t pid = forkExec(Argv(argv), {{"DISPLAY", display_}}, -1, (tempDir_ / "children.log").string());
    int status = 0;
    if (!waitExited(pid, timeout, &status)) {
        ::kill(pid, SIGKILL);
        waitExited(pid, std::chrono::seconds(3), &status);
        return false;
    }
    // Death by a signal counts as failure, like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void XSession::killServer() {
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        int status = 0;
        waitExited(server_, std::chrono::seconds(5), &status);
        // Tells the destructor that there is no server left to stop. The connection object stays,
        // now broken, until the destructor releases it.
        server_ = -1;
    }
}

void XSession::exportEnvironment() const {
    // This changes the calling process's own environment, which children started afterwards
    // inherit. The configuration directory is separate from the one the window manager is given,
    // while "run" is shared with it.
    std::filesystem::create_directories(tempDir_ / "config");
    std::filesystem::create_directories(tempDir_ / "run");
    std::filesystem::permissions(tempDir_ / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (tempDir_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (tempDir_ / "run").c_str(), 1);
    ::setenv("DISPLAY", display_.c_str(), 1);
    // A program under test would otherwise talk to the user's own desktop (and take the names
    // a running Halterby holds there); a test that needs a bus gives it one of its own.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
}

Rect XSession::createWindow(int x, int y, int width, int height) {
    return openWindow(x, y, width, height).area;
}

xcb_atom_t XSession::atom(const std::string& name) {
    // Creates the atom if the server lacks it. Waiting for the reply also sends every request
    // buffered before it.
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
    // The values must stand in the order of their mask bits, background pixel before event mask.
    // The structure events bring the MapNotify awaited below.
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
    // Runs while the window is still unmapped, so properties set here are in place when the window
    // manager first handles it.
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
        // Takes every queued event and frees those that do not match, so events a caller was
        // waiting for on this connection are lost here.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The mask removes the bit that marks an event sent by another client.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window) {
                mapped = true;
            }
            free(event);
        }
        if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A window manager may put the window inside a frame, and its geometry is then relative to
    // that frame. Translating its corner gives root coordinates: at (4, 24) in a frame at (100,
    // 100) it is at (104, 124).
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
    // The detail 1 makes the motion relative; moveTo() passes 0 for absolute root coordinates.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE,
                        static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy), 0);
}

void XSession::moveTo(int x, int y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
}

void XSession::warpTo(Point to) {
    // A core pointer warp, not XTEST input as in moveTo(). Fractions are cut off, so 10.9 becomes
    // 10.
    xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(to.x),
                     static_cast<std::int16_t>(to.y));
}

void XSession::key(std::uint8_t keycode, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

std::uint8_t XSession::keycodeOf(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Keycodes 8 to 255 give 248, which still fits the request's 8-bit count.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    std::uint8_t found = 0;
    if (reply != nullptr) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        for (int i = 0; i < count * perCode && found == 0; ++i) {
            // The table holds `perCode` symbols for each keycode in turn. With a lowest code of 8
            // and 7 symbols each, index 212 belongs to 8 + 30 = 38. A symbol in any column
            // matches, whatever modifiers it needs; 0 means that no key has it.
            if (syms[i] == keysym) found = static_cast<std::uint8_t>(setup->min_keycode + i / perCode);
        }
    }
    free(reply);
    return found;
}

bool XSession::pressHotkey(std::initializer_list<std::uint32_t> keysyms) {
    std::vector<std::uint8_t> codes;
    // All codes are looked up before the first press, so these round trips do not fall between the
    // presses.
    for (const std::uint32_t keysym : keysyms) codes.push_back(keycodeOf(keysym));
    for (const std::uint8_t code : codes) key(code, true);
    // Tries to grab the keyboard while the keys are held. If another client's hotkey grab has been
    // set off by them, the server answers that it is already grabbed, and that is the result.
    xcb_grab_keyboard_reply_t* grab = xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool taken = grab != nullptr && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    // Success means that nobody held the keyboard; our own grab must go again, or the session
    // would keep it from other clients.
    if (grab != nullptr && grab->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    free(grab);
    // Released in reverse, so modifiers listed first are let go last.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) key(*code, false);
    xcb_flush(connection_);
    return taken;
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
    // Stays in place when the query fails; the point lies off the screen.
    Point p{-1, -1};
    if (reply != nullptr) p = {double(reply->root_x), double(reply->root_y)};
    free(reply);
    return p;
}

std::uint32_t XSession::pixelAt(int x, int y) {
    auto* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 1, 1, ~0U),
        nullptr);
    std::uint32_t value = 0;
    if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        // Reads the pixel as little-endian and drops the fourth byte: bytes 33 22 11 in
        // hexadecimal give 0x112233. A failed read gives 0, the same as a black pixel.
        value = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16;
    }
    free(reply);
    return value;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout and without a loop turn.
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
    // Handles what is pending and returns without waiting for more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace halterby::xtest
