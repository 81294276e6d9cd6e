#pragma once

// One running vantrel-board-sim on a pseudo-terminal, started by the test and stopped with
// SIGTERM when it ends. Needs VANTREL_BOARD_SIM, the program's path.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class BoardSim {
public:
    explicit BoardSim(const std::vector<std::string>& options) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        std::vector<std::string> args = {VANTREL_BOARD_SIM};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        path_ = next_line();
    }

    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    ~BoardSim() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            wait_exit();
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    // The pseudo-terminal it announced first.
    const std::string& path() const { return path_; }

    // The next line it prints (a replugged board's new terminal), or "" when none comes within
    // `limit`.
    std::string next_line(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) {
                continue;
            }
            char c = 0;
            if (::read(out_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return {};
    }

    // The exit status, or -1 if it has not exited within five seconds.
    int wait_exit() {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string path_;
};

} // namespace testing_support
