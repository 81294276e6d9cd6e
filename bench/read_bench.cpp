// What reading a file costs: a 64 MiB CSV and a 64 MiB record (the largest file the program
// takes), a 64 MiB file of nothing but line breaks, a record of 100 000 empty curves, and a CSV
// of one curve of five million points.
//
// Two figures for each: the time to read the file in this process (load_curves, repeated), and
// the peak memory of a fresh process doing the same once — this program started again with
// --read-once, and `vantrel-cli analyse`, which also works out every curve's parameters and
// prints them. Peak memory is the child's maximum resident set (getrusage); "own" is the same
// process reading a file of one short curve, so the difference is what the file costs.

#include "files/csv.h"
#include "files/numbers.h"
#include "record/record.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FILE_BYTES = 64u << 20;

fs::path folder() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("vantrel-read-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Curves of 100 000 points, x stepping by 0.1 mV and y its current through 100 ohms rounded to
// a microamp: values of 5 to 7 characters, about five million points in 64 MiB.
measure::Curve curve(std::size_t j) {
    measure::Curve c;
    for (std::size_t i = 0; i < 100'000; ++i) {
        const double x = static_cast<double>((i + 7 * j) % 33'000) / 10;
        c.x.push_back(x);
        c.y.push_back(std::round(x * 10) / 1000);
    }
    return c;
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The file `text` makes of as many curves as keep it under 64 MiB.
template <class Text> std::string file_filled(const std::string& name, Text text) {
    const fs::path p = folder() / name;
    std::size_t count = 1;
    std::string content = text(count);
    const std::size_t per_curve = content.size();
    count = (FILE_BYTES - 4096) / per_curve;
    content = text(count);
    while (content.size() >= FILE_BYTES) {
        content = text(--count);
    }
    write_file(p, content);
    return p.string();
}

std::string csv_file() {
    static const std::string path = file_filled("points64.csv", [](std::size_t count) {
        std::vector<std::vector<double>> X, Y;
        for (std::size_t j = 0; j < count; ++j) {
            measure::Curve c = curve(j);
            X.push_back(std::move(c.x));
            Y.push_back(std::move(c.y));
        }
        return files::csv_text(X, Y);
    });
    return path;
}

std::string record_file() {
    static const std::string path = file_filled("points64.json", [](std::size_t count) {
        record::Record r;
        r.measurement = "va";
        for (std::size_t j = 0; j < count; ++j) {
            r.curves.push_back({"", curve(j), "mV", "mA", {{"resistor", 100.0}}, "sim:diode", ""});
        }
        return record::write_record(r);
    });
    return path;
}

// The shortest values a CSV can hold: "1," is two bytes for eight of memory, the most a file
// of 64 MiB can ask for (16 curves of a million points).
std::string short_values_file() {
    static const std::string path = [] {
        const fs::path p = folder() / "short64.csv";
        std::string row;
        for (int i = 0; i < 1'000'000; ++i) {
            row += i ? ",1" : "1";
        }
        row += "\r\n";
        std::string text;
        while (text.size() + 2 * row.size() < FILE_BYTES) {
            text += row + row;
        }
        write_file(p, text);
        return p.string();
    }();
    return path;
}

// One curve of five million points, the values as above (about 63 MiB): every point in one curve,
// which the analysis reads as a whole.
std::string one_curve_file() {
    static const std::string path = [] {
        const fs::path p = folder() / "one-curve64.csv";
        std::vector<std::vector<double>> X(1), Y(1);
        X[0].reserve(5'000'000);
        Y[0].reserve(5'000'000);
        for (std::size_t i = 0; i < 5'000'000; ++i) {
            const double x = static_cast<double>(i % 33'000) / 10;
            X[0].push_back(x);
            Y[0].push_back(std::round(x * 10) / 1000);
        }
        write_file(p, files::csv_text(X, Y));
        return p.string();
    }();
    return path;
}

std::string newlines_file() {
    static const std::string path = [] {
        const fs::path p = folder() / "newlines64.csv";
        write_file(p, std::string(FILE_BYTES, '\n'));
        return p.string();
    }();
    return path;
}

std::string empty_curves_file() {
    static const std::string path = [] {
        const fs::path p = folder() / "empty100k.json";
        std::string text =
            R"({"format": "vantrel-record", "format_version": 1, "measurement": "va", "curves": [)";
        for (int i = 0; i < 100'000; ++i) {
            text += i ? ",{\"x\":[],\"y\":[]}" : "{\"x\":[],\"y\":[]}";
        }
        write_file(p, text + "]}\n");
        return p.string();
    }();
    return path;
}

std::string small_file() {
    static const std::string path = [] {
        const fs::path p = folder() / "small.csv";
        write_file(p, "1.0,2.0\r\n0.5,0.25\r\n");
        return p.string();
    }();
    return path;
}

struct ChildRun {
    double peak_mib = 0;
    double seconds = 0;
    int status = -1; // exit status, or 128 + signal
};

// Runs `args` with standard output and error thrown away, at most 8 GiB of address space and
// 120 s of processor time, and reports its peak memory and wall time.
ChildRun spawn(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const rlimit memory{8ull << 30, 8ull << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        const rlimit cpu{120, 120};
        ::setrlimit(RLIMIT_CPU, &cpu);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A child's peak memory counts the pages it shares with its parent until it starts the other
// program, so children are started by a small process forked before any file is made. It reads
// a request (argument count, then each argument's length and bytes) and answers a ChildRun.
class Launcher {
public:
    Launcher() {
        int request[2], answer[2];
        if (::pipe(request) != 0 || ::pipe(answer) != 0) {
            std::abort();
        }
        if (::fork() == 0) {
            ::close(request[1]);
            ::close(answer[0]);
            serve(request[0], answer[1]);
            std::_Exit(0);
        }
        ::close(request[0]);
        ::close(answer[1]);
        to_ = request[1];
        from_ = answer[0];
    }
    ~Launcher() { ::close(to_); } // the launcher sees the end of its requests and exits

    ChildRun run(const std::vector<std::string>& args) {
        put(to_, args.size());
        for (const std::string& a : args) {
            put(to_, a.size());
            write_all(to_, a.data(), a.size());
        }
        ChildRun run;
        read_all(from_, &run, sizeof run);
        return run;
    }

private:
    static void write_all(int fd, const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd, p, size);
            if (n <= 0) {
                std::_Exit(1);
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    static bool read_all(int fd, void* data, std::size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = ::read(fd, p, size);
            if (n <= 0) {
                return false;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static void put(int fd, std::size_t n) { write_all(fd, &n, sizeof n); }

    static void serve(int in, int out) {
        for (std::size_t count = 0; read_all(in, &count, sizeof count);) {
            std::vector<std::string> args(count);
            for (std::string& a : args) {
                std::size_t size = 0;
                read_all(in, &size, sizeof size);
                a.resize(size);
                read_all(in, a.data(), size);
            }
            const ChildRun run = spawn(args);
            write_all(out, &run, sizeof run);
        }
    }

    int to_ = -1, from_ = -1;
};

Launcher* launcher = nullptr;

ChildRun run_child(const std::vector<std::string>& args) {
    return launcher->run(args);
}

std::string self() {
    return fs::read_symlink("/proc/self/exe").string();
}

void read_in_process(benchmark::State& state, std::string (*file)()) {
    const std::string path = file();
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(record::load_curves(path, "va"));
        } catch (const record::ReadError& error) {
            state.SetLabel(std::string("refused: ") + error.what());
        }
    }
    const ChildRun own = run_child({self(), "--read-once", small_file()});
    const ChildRun once = run_child({self(), "--read-once", path});
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
    state.counters["peak_MiB"] = once.peak_mib;
    state.counters["own_MiB"] = own.peak_mib;
    state.counters["status"] = once.status;
}

// The whole command: read, analyse every curve, print the table. Without the resistor a CSV's
// currents cannot be read: its curves' parameters are listed as not available, and the figure is
// mostly the reading; with it every parameter is worked out.
void analyse_command(benchmark::State& state, std::string (*file)(), bool with_resistor = false) {
    const std::string path = file();
    std::vector<std::string> args{VANTREL_CLI, "analyse", small_file(), "--measurement", "va"};
    if (with_resistor) {
        args.insert(args.end(), {"--resistor", "100"});
    }
    const ChildRun own = run_child(args);
    args[2] = path;
    ChildRun run;
    for (auto _ : state) {
        run = run_child(args);
        state.SetIterationTime(run.seconds);
    }
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["own_MiB"] = own.peak_mib;
    state.counters["status"] = run.status;
}

BENCHMARK_CAPTURE(read_in_process, csv_64MiB, csv_file)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(read_in_process, record_64MiB, record_file)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(read_in_process, csv_64MiB_short_values, short_values_file)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(read_in_process, empty_curves_100k, empty_curves_file)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(analyse_command, csv_64MiB, csv_file)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(analyse_command, record_64MiB, record_file)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(analyse_command, csv_64MiB_short_values, short_values_file)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(analyse_command, empty_curves_100k, empty_curves_file)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(read_in_process, csv_one_curve_5M, one_curve_file)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(analyse_command, csv_one_curve_5M_resistor, one_curve_file, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(analyse_command, csv_64MiB_resistor, csv_file, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
// Last: before the reading was bounded this one grew without limit (stopped here at 8 GiB or
// 120 s of processor time; status 137 or 152 then).
BENCHMARK_CAPTURE(analyse_command, newlines_64MiB, newlines_file)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // A child asked to read one file and exit: its peak memory is the figure.
    if (argc == 3 && std::strcmp(argv[1], "--read-once") == 0) {
        try {
            const record::Record r = record::load_curves(argv[2], "va");
            return r.curves.empty() ? 3 : 0;
        } catch (const std::exception&) {
            return 2;
        }
    }
    Launcher children;
    launcher = &children;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder());
    return 0;
}
