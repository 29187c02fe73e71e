#pragma once

// Child processes for the tests that run real compositors: started by argv (never through a
// shell), with their output in a log file, killed and reaped when dropped; and a polling wait.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halterby::testproc {

using namespace std::chrono_literals;

/// Polls `done` every 10 ms for at most `timeout`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/// The last `size` characters of a log file, to show why a run went wrong.
inline std::string tailOf(const std::filesystem::path& file, std::size_t size = 1500) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.substr(text.size() > size ? text.size() - size : 0);
}

/// A child process; killed and reaped when dropped.
class Child {
public:
    Child() = default;
    /// Runs `argv` with `env` applied to this process's environment; as uid/gid 65534 when
    /// `unprivileged`. Output goes to `log`; standard input is a pipe when `withInput`.
    static std::unique_ptr<Child> spawn(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env, const std::filesystem::path& log,
                                        bool unprivileged = false, bool withInput = false,
                                        bool withOutput = false) {
        auto child = std::make_unique<Child>();
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (withInput && ::pipe2(in, O_CLOEXEC) != 0) return nullptr;
        if (withOutput && ::pipe2(out, O_CLOEXEC) != 0) return nullptr;
        child->pid_ = ::fork();
        if (child->pid_ < 0) return nullptr;
        if (child->pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpgid(0, 0);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDERR_FILENO);
                if (!withOutput) ::dup2(fd, STDOUT_FILENO);
            }
            if (withInput) ::dup2(in[0], STDIN_FILENO);
            if (withOutput) ::dup2(out[1], STDOUT_FILENO);
            // "NAME=value" sets a variable, a bare "NAME" removes it.
            for (const auto& e : env) {
                if (e.find('=') == std::string::npos)
                    ::unsetenv(e.c_str());
                else
                    ::putenv(const_cast<char*>(e.c_str()));
            }
            if (unprivileged &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (withInput) {
            ::close(in[0]);
            child->input_ = ::fdopen(in[1], "w");
        }
        if (withOutput) {
            ::close(out[1]);
            child->output_ = ::fdopen(out[0], "r");
        }
        return child;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (input_ != nullptr) std::fclose(input_);
        if (output_ != nullptr) std::fclose(output_);
        kill(SIGKILL);
    }
    [[nodiscard]] pid_t pid() const { return pid_; }
    /// Sends `signal` and waits for the end; the exit status, or -1 when it was killed.
    int kill(int signal, std::chrono::milliseconds timeout = 5s) {
        if (pid_ <= 0) return -1;
        // Reaped elsewhere, its number may be another process's by now.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            pid_ = -1;
            return -1;
        }
        ::kill(pid_, signal);
        int status = 0;
        if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    /// Whether it still runs.
    bool isRunning() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    bool writeLine(const std::string& line) {
        if (input_ == nullptr) return false;
        return std::fputs((line + "\n").c_str(), input_) >= 0 && std::fflush(input_) == 0;
    }
    std::optional<std::string> readLine() {
        char buffer[256];
        if (output_ == nullptr || std::fgets(buffer, sizeof buffer, output_) == nullptr) return std::nullopt;
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

private:
    pid_t pid_ = -1;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
};

}  // namespace halterby::testproc
