// A lot of 10 000 parts in a session: what summary, match, bins and export cost as the user runs
// them (the commands of vantrel-cli, in this process, output captured), what adding one more
// part costs, and matching by curves, whose cost grows with the square of the parts.
//
// The parts are diodes: six parameters each (as the VA analysis gives them), spread as a bag
// of parts is (Vf ±2 %, ideality ±3 %, ...), and a record of one 331-point curve each, the
// curve of its own ideality and saturation current. The session is built once per run of the
// benchmark in an SQLite file in a temporary folder; with VANTREL_BENCH_POSTGRES set to the
// URL of an empty database, the same session on that server too.

#include "cli/app.h"
#include "record/record.h"
#include "session/session.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path folder() {
    static const fs::path dir = [] {
        const fs::path d =
            fs::temp_directory_path() / ("vantrel-session-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A diode's curve: V from 0 to 660 mV in 2 mV steps, I = Is (e^(V / n Vt) - 1) in mA.
measure::Curve diode_curve(double ideality, double saturation_ma) {
    measure::Curve c;
    for (int i = 0; i <= 330; ++i) {
        const double v = 2.0 * i;
        c.x.push_back(v);
        c.y.push_back(saturation_ma * std::expm1(v / (ideality * 25.85)));
    }
    return c;
}

std::vector<session::NewPart> lot(std::size_t count) {
    std::mt19937 random(20261216);
    std::normal_distribution<double> spread(0, 1);
    std::vector<session::NewPart> parts;
    for (std::size_t i = 0; i < count; ++i) {
        const double n = 1.75 * (1 + 0.01 * spread(random));
        const double is = 2.5e-6 * (1 + 0.1 * spread(random)); // mA
        session::NewPart p;
        p.id = "D{n}";
        p.port = "sim:diode";
        p.date = "2026-12-16T10:00:00Z";
        record::Record r;
        r.measurement = "va";
        r.program_version = record::program_version();
        r.date = p.date;
        r.curves.push_back({"", diode_curve(n, is), "mV", "mA", {{"resistor", 100.0}}, "sim:diode", p.date});
        p.record = record::write_record(r);
        const double vf1 = n * 25.85 * std::log(1 / is + 1);
        const auto add = [&p](const char* name, double value, double u, const char* unit) {
            p.parameters.push_back({name, value, u, unit, "diode", ""});
        };
        add("vf_1mA", vf1, 0.95, "mV");
        add("vf_10mA", n * 25.85 * std::log(10 / is + 1), 0.97, "mV");
        add("ideality", n, 0.019, "");
        add("saturation_current", is * 1e-3, 4e-10, "A");
        add("series_resistance", 0.57 * (1 + 0.03 * spread(random)), 0.063, "ohm");
        add("dynamic_resistance_1mA", n * 25.85, 0.43, "ohm");
        parts.push_back(std::move(p));
    }
    return parts;
}

// The session of `count` parts at `location`, made on first use.
const std::string& session_of(const std::string& location, std::size_t count) {
    static std::map<std::string, std::string> made;
    const std::string key = location + "#" + std::to_string(count);
    if (!made.count(key)) {
        session::Session s(location, session::Access::Write);
        s.add_parts("va", {{"resistor", 100.0}}, lot(count));
        made[key] = location;
    }
    return made[key];
}

std::string sqlite_session(std::size_t count) {
    return session_of((folder() / ("lot-" + std::to_string(count) + ".sqlite")).string(), count);
}

int run_command(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    cli::Environment env{out, err, false, {}, {}, {}};
    const int code = cli::run(args, env);
    if (code != 0) {
        std::fprintf(stderr, "%s\n", err.str().c_str());
    }
    return code;
}

void command(benchmark::State& state, const std::string& location, std::vector<std::string> args) {
    args.insert(args.begin() + 2, location);
    for (auto _ : state) {
        if (run_command(args) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
    }
}

// What matching by curves spends before it compares any: every record read back.
void read_records(benchmark::State& state, const std::string& location) {
    session::Session s(location, session::Access::Read);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& [id, document] : s.records()) {
            bytes += document.size();
            benchmark::DoNotOptimize(record::read_record(document, "va"));
        }
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    }
}

void add_one_part(benchmark::State& state, const std::string& location) {
    session::Session s(location, session::Access::Write);
    const session::NewPart part = lot(1).front();
    for (auto _ : state) {
        s.add_part("va", {{"resistor", 100.0}}, part);
    }
}

void register_all(const std::string& kind, const std::string& location) {
    const std::string csv = (folder() / "parts.csv").string();
    const struct {
        const char* name;
        std::vector<std::string> args;
    } commands[] = {
        {"summary", {"session", "summary"}},
        {"match_vf_1mA_pairs", {"session", "match", "--parameter", "vf_1mA", "--within", "0.1"}},
        {"match_vf_1mA_ideality_quads",
         {"session", "match", "--parameter", "vf_1mA,ideality", "--within", "1", "--size", "4"}},
        {"bins", {"session", "bins", "--bin", "A:vf_1mA=..580", "--bin", "B:vf_1mA=580..600,ideality=..1.8"}},
        {"export", {"session", "export", "--output", csv}},
    };
    for (const auto& c : commands) {
        benchmark::RegisterBenchmark((kind + "/10000/" + c.name).c_str(), command, location, c.args)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
    }
    benchmark::RegisterBenchmark((kind + "/10000/add_one_part").c_str(), add_one_part, location)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(20);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Curves first: the last benchmark of each kind adds parts to its session.
    for (std::size_t count : {1'000u, 10'000u}) {
        benchmark::RegisterBenchmark(
            ("sqlite/" + std::to_string(count) + "/match_curves").c_str(), command, sqlite_session(count),
            std::vector<std::string>{"session", "match", "--curves", "--within", "0.5"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(count > 1'000 ? 1 : 3);
    }
    benchmark::RegisterBenchmark("sqlite/10000/read_records", read_records, sqlite_session(10'000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    register_all("sqlite", sqlite_session(10'000));
    if (const char* url = std::getenv("VANTREL_BENCH_POSTGRES")) {
        register_all("postgresql", session_of(url, 10'000));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder());
    return 0;
}
