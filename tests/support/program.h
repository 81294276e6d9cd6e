#pragma once

// Runs a program to its end, as a user would from a shell, and keeps what it printed.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int status = -1; // the exit status; 128 + the signal that ended it
    std::string out, err;
};

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `args` starts with the program's path. Standard output and error go to files, so neither can
// fill a pipe nobody reads.
inline ProgramRun run_program(std::vector<std::string> args) {
    char folder[] = "/tmp/vantrel-program-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return {};
    }
    const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = file_text(out);
    run.err = file_text(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    ::rmdir(folder);
    return run;
}

} // namespace testing_support
