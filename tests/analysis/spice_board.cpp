#include "spice_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace spice_test {
namespace {

namespace fs = std::filesystem;

constexpr double FULL_SCALE_MV = 3300.0;
constexpr double CODES = 4096.0;
constexpr int MAX_MV = 3300;

double mv(int code) {
    return FULL_SCALE_MV * code / CODES;
}

// The set-points of a sweep from `start` below 3300 mV.
std::vector<int> set_points(int start, int step) {
    std::vector<int> out;
    for (int v = start; v < MAX_MV; v += step) {
        out.push_back(v);
    }
    return out;
}

// A private folder for one ngspice run, removed again when the run is read.
struct Folder {
    fs::path path;
    Folder() {
        std::string name = (fs::temp_directory_path() / "vantrel-spice-XXXXXX").string();
        if (mkdtemp(name.data()) != nullptr) {
            path = name;
        }
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

} // namespace

const std::vector<double>& Sweep::operator[](const std::string& node) const {
    static const std::vector<double> none;
    const auto it = nodes.find(node);
    return it == nodes.end() ? none : it->second;
}

Sweep simulate(const std::string& netlist, const std::string& card,
               const std::map<std::string, std::string>& resistors) {
    Sweep sweep;
    const Folder folder;
    if (folder.path.empty()) {
        ADD_FAILURE() << "no temporary folder for ngspice";
        return sweep;
    }
    std::ofstream(folder.path / "part.lib") << card << "\n";
    fs::path source = fs::path(VANTREL_SPICE_DIR) / (netlist + ".cir");
    if (!resistors.empty()) {
        // The netlist with its resistors' values replaced (the last word of their lines).
        std::ifstream in(source);
        std::ofstream changed(folder.path / "circuit.cir");
        for (std::string line; std::getline(in, line);) {
            for (const auto& [name, value] : resistors) {
                if (line.rfind(name + " ", 0) == 0) {
                    line = line.substr(0, line.find_last_of(' ') + 1) + value;
                }
            }
            changed << line << "\n";
        }
        source = folder.path / "circuit.cir";
    }
    // ngspice finds part.lib and writes out.txt in its working folder.
    const std::string command =
        "cd '" + folder.path.string() + "' && ngspice -b '" + source.string() + "' > ngspice.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::ifstream log(folder.path / "ngspice.log");
        std::stringstream text;
        text << log.rdbuf();
        ADD_FAILURE() << "ngspice failed on " << source << " (is the ngspice package installed?):\n"
                      << text.str();
        return sweep;
    }
    std::ifstream out(folder.path / "out.txt");
    std::string header;
    std::getline(out, header);
    std::istringstream names(header);
    std::vector<std::string> columns;
    for (std::string name; names >> name;) {
        // "v(a0)" -> "a0"; the first column is the sweep itself.
        if (name.size() > 3 && name.rfind("v(", 0) == 0) {
            name = name.substr(2, name.size() - 3);
        }
        columns.push_back(name);
    }
    std::vector<std::vector<double>> values(columns.size());
    for (std::string line; std::getline(out, line);) {
        std::istringstream row(line);
        for (auto& column : values) {
            double v = NAN;
            row >> v;
            column.push_back(v);
        }
    }
    if (columns.size() < 2 || values[0].size() != static_cast<std::size_t>(MAX_MV) + 1) {
        ADD_FAILURE() << "unexpected ngspice output for " << source << ": " << columns.size() << " columns, "
                      << (values.empty() ? 0 : values[0].size()) << " rows";
        return sweep;
    }
    for (std::size_t c = 1; c < columns.size(); ++c) {
        sweep.nodes[columns[c]] = std::move(values[c]);
    }
    return sweep;
}

Converter::Converter(double noise_lsb, std::uint64_t seed)
    : noise_lsb_(noise_lsb)
    , rng_(seed) {}

double Converter::gaussian() {
    // Box-Muller on the generator's own bits, so the noise is the same on every platform.
    auto uniform = [this] { return (static_cast<double>(rng_() >> 11) + 0.5) * 0x1.0p-53; };
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

int Converter::read(double volts) {
    const double exact = CODES * volts * 1000.0 / FULL_SCALE_MV;
    const double noisy = noise_lsb_ > 0 ? exact + noise_lsb_ * gaussian() : exact;
    return static_cast<int>(std::clamp(std::floor(noisy), 0.0, CODES - 1.0));
}

measure::Curve va_curve(const Sweep& s, Converter& adc, int step, double sense_ohms) {
    // The component between A0 and A1, the sense resistor grounded; a start of 0 is measured at 1 mV.
    const auto &a0 = s["a0"], &a1 = s["a1"];
    measure::Curve c;
    for (int v : set_points(1, step)) {
        const int u1 = adc.read(a0[v]), u2 = adc.read(a1[v]);
        c.x.push_back(mv(u1 - u2));
        c.y.push_back(mv(u2) / sense_ohms);
    }
    return c;
}

measure::Curve npn_transfer_curve(const Sweep& s, Converter& adc, int step, double base_ohms,
                                  double collector_ohms) {
    const auto &a0 = s["a0"], &a1 = s["a1"], &d12 = s["d12"], &d11 = s["d11"];
    measure::Curve c;
    // The readings kept as the procedure keeps them: the base voltage of each point is among them.
    c.readings.channels = {0, 1, 2, 3};
    for (int v : set_points(0, step)) {
        const int base_top = adc.read(a0[v]), base = adc.read(a1[v]);
        c.x.push_back(mv(base_top - base) / base_ohms);
        const int rail = adc.read(d12[v]), collector = adc.read(d11[v]);
        c.y.push_back(mv(rail - collector) / collector_ohms);
        c.readings.set_points.push_back(v);
        c.readings.codes.insert(c.readings.codes.end(), {base_top, base, rail, collector});
    }
    return c;
}

measure::Curve npn_output_curve(const Sweep& s, Converter& adc, int step, double collector_ohms) {
    // The resistor first, the transistor grounded: the collector voltage is A1 alone.
    const auto &a0 = s["a0"], &a1 = s["a1"];
    measure::Curve c;
    for (int v : set_points(1, step)) {
        const int u1 = adc.read(a0[v]), u2 = adc.read(a1[v]);
        c.x.push_back(mv(u2));
        c.y.push_back(mv(u1 - u2) / collector_ohms);
    }
    return c;
}

measure::Curve nmos_transfer_curve(const Sweep& s, Converter& adc, int step, double drain_ohms) {
    const auto &a0 = s["a0"], &d12 = s["d12"], &d11 = s["d11"];
    measure::Curve c;
    for (int v : set_points(0, step)) {
        c.x.push_back(mv(adc.read(a0[v])));
        const int rail = adc.read(d12[v]), drain = adc.read(d11[v]);
        c.y.push_back(mv(rail - drain) / drain_ohms);
    }
    return c;
}

measure::Curve nmos_output_curve(const Sweep& s, Converter& adc, int step, double drain_ohms) {
    // A1 is read twice: once for the drain voltage, once more after A0 for the current.
    const auto &a0 = s["a0"], &a1 = s["a1"];
    measure::Curve c;
    for (int v : set_points(0, step)) {
        const int drain = adc.read(a1[v]);
        const int top = adc.read(a0[v]), bottom = adc.read(a1[v]);
        c.x.push_back(mv(drain));
        c.y.push_back(mv(top - bottom) / drain_ohms);
    }
    return c;
}

} // namespace spice_test
