/*
 * Reads and checks the port options, then hands them on as a callable that opens either a
 * simulated board or a real port. read_link_settings fills a LinkSettings, and link_opener copies
 * what it needs from it; no port is opened until the returned callable is called. The ports
 * command and the help rows stand apart from that path.
 */
#include "cli/link_options.h"

#include "communication/ports.h"
#include "measure/form.h"
#include "sim/sim.h"

#include <climits>

namespace cli {
namespace {

// A whole number of `option` within [low, high]; `absent` when the option is not given.
long long whole(const Options& opts, const std::string& option, long long low, long long high,
                long long absent) {
    const auto text = opts.value(option);
    if (!text) {
        return absent;
    }
    const auto value = measure::parse_integer(*text);
    // Both ends are accepted: with 0 to 60000, "60000" passes, while "60001" and text that is no
    // integer are refused with the same message.
    if (!value || *value < low || *value > high) {
        throw InvalidInput("--" + option + " '" + shown(*text) + "' is not a whole number from " +
                           std::to_string(low) + " to " + std::to_string(high));
    }
    return *value;
}

// The pointer may lead into `text`, so it holds only while that string lives; list_ports uses it
// within the statement that prints it.
const char* or_dash(const std::string& text) {
    return text.empty() ? "-" : text.c_str();
}

} // namespace

LinkSettings read_link_settings(const Options& opts) {
    LinkSettings link;
    link.open_wait = std::chrono::milliseconds(whole(opts, "open-wait", 0, 60000, 0));
    if (const auto dtr = opts.value("dtr")) {
        if (*dtr != "on" && *dtr != "off") {
            throw InvalidInput("--dtr '" + shown(*dtr) + "' is not on or off");
        }
        link.opening.dtr = *dtr == "on";
    }
    // For these simulated knobs the value of an absent option lies outside the accepted range: 0
    // here and for latency, -1 for replug-after. So --latency 0 is refused, though leaving the
    // option out gives 0.
    link.restart_on_open = std::chrono::milliseconds(whole(opts, "restart-on-open", 1, 60000, 0));
    link.latency = std::chrono::milliseconds(whole(opts, "latency", 1, 1000, 0));
    link.replug_after = static_cast<long>(whole(opts, "replug-after", 1, LONG_MAX, -1));
    for (const char* knob : sim::ANALOGUE_KNOBS) {
        // Each value given is applied in turn, and a refusal by set_analogue_knob becomes
        // InvalidInput like that of the other options.
        for (const std::string& value : opts.values(knob)) {
            try {
                sim::set_analogue_knob(link.analogue, knob, value);
            } catch (const std::invalid_argument& e) {
                throw InvalidInput(shown(e.what()));
            }
        }
    }
    // Runs after the values are parsed, so without --simulate a bad value is still refused for
    // itself first: --latency 0 fails on its range, --latency 5 fails here. A new simulated-only
    // option outside ANALOGUE_KNOBS has to be added to this list as well.
    if (!opts.flag("simulate")) {
        std::vector<std::string> knobs{"restart-on-open", "latency", "replug-after"};
        knobs.insert(knobs.end(), std::begin(sim::ANALOGUE_KNOBS), std::end(sim::ANALOGUE_KNOBS));
        for (const std::string& knob : knobs) {
            if (opts.value(knob)) {
                throw InvalidInput("--" + knob + " is a simulated board's; it needs --simulate");
            }
        }
    }
    return link;
}

measure::LinkOpener link_opener(const Options& opts, const LinkSettings& link, std::uint64_t seed,
                                std::optional<std::uint64_t> part_seed) {
    const bool simulate = opts.flag("simulate");
    sim::Faults faults;
    faults.paced = opts.flag("paced");
    faults.restart_on_open = link.restart_on_open;
    faults.latency = link.latency;
    faults.replug_after_bytes = link.replug_after;
    faults.analogue = link.analogue;
    // Everything is captured by value, so the opener may outlive opts and link. Each call passes
    // the same seeds and faults.
    return [simulate, faults, seed, part_seed, opening = link.opening](const std::string& port) {
        // Both conditions count: with --simulate, a name that is not a simulated port still opens
        // as a real one, with the DTR choice, which the simulated link is not given.
        if (simulate && sim::is_simulated_port(port)) {
            return sim::open_simulated_link(port, faults, seed, part_seed);
        }
        return communication::open_serial_link_with(port, opening);
    };
}

communication::PortInfo describe_port(const std::string& port) {
    return communication::describe_ports({port}).front();
}

std::vector<std::pair<std::string, std::string>> link_help() {
    std::vector<std::pair<std::string, std::string>> rows{
        {"--open-wait MS", "wait MS milliseconds after opening the port before the identity check, "
                           "dropping what the board sends meanwhile: for a board that restarts when its "
                           "port opens (0 to 60000, default 0)"},
        {"--dtr on|off", "DTR raised and kept raised between runs (on), or lowered at once (off); "
                         "default: as the system opens the port"},
        {"--restart-on-open MS", "a simulated board restarts when its port opens, deaf for MS ms"},
        {"--latency MS", "a simulated board's answers held back up to MS ms, as a latency timer does"},
        {"--replug-after N", "a simulated board goes away after receiving N bytes"},
    };
    for (auto& row : sim::analogue_knob_help()) {
        rows.push_back(std::move(row));
    }
    return rows;
}

int list_ports(Environment& env, const Options& opts) {
    if (opts.flag("help")) {
        env.out << "Usage: vantrel-cli ports [--long] [--simulate]\n\n"
                   "Lists the serial ports, one a line, in the order the system gives them; with\n"
                   "--simulate the simulated boards (sim:diode, ...) follow. With --long each line\n"
                   "holds five fields separated by tabs, - where the system tells nothing: the\n"
                   "port, its stable name (/dev/serial/by-id/...), the bridge's maker, its product\n"
                   "and its serial number.\n";
        return EXIT_OK;
    }
    const std::vector<std::string> names = communication::available_ports();
    if (opts.flag("long")) {
        for (const communication::PortInfo& port : communication::describe_ports(names)) {
            env.out << port.name << '\t' << or_dash(port.stable_name) << '\t' << or_dash(port.manufacturer)
                    << '\t' << or_dash(port.description) << '\t' << or_dash(port.serial_number) << "\n";
        }
    } else {
        for (const std::string& port : names) {
            env.out << port << "\n";
        }
    }
    if (opts.flag("simulate")) {
        for (const std::string& port : sim::simulated_ports()) {
            // The long form fills the same five columns as a real port, with dashes for the stable
            // name and the serial number, so both kinds of line split alike.
            env.out << port << (opts.flag("long") ? "\t-\tVantrel\tsimulated board\t-" : "") << "\n";
        }
    }
    return EXIT_OK;
}

} // namespace cli
