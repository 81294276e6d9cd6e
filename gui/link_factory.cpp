#include "gui/link_factory.h"

#include "communication/serial_link.h"
#include "sim/sim.h"

#include <algorithm>

namespace gui {
namespace {

// Every simulated board of the window makes the same noise, so a run can be repeated.
constexpr std::uint64_t SIMULATED_SEED = 1;

} // namespace

LinkFactory hardware_links() {
    return {communication::available_ports, communication::open_serial_link};
}

LinkFactory with_extra_ports(LinkFactory real, std::vector<std::string> names) {
    std::vector<std::string> fixed = std::move(real.fixed_names);
    fixed.insert(fixed.end(), names.begin(), names.end());
    auto ports = [list = std::move(real.ports), names = std::move(names)] {
        std::vector<std::string> all = list ? list() : std::vector<std::string>{};
        for (const std::string& name : names) {
            if (std::find(all.begin(), all.end(), name) == all.end()) {
                all.push_back(name);
            }
        }
        return all;
    };
    return {ports, std::move(real.open), std::move(real.simulated_seed), std::move(fixed),
            std::move(real.simulated_part)};
}

LinkFactory with_simulated_boards(LinkFactory real, bool paced, std::optional<std::uint64_t> part_seed) {
    auto part = part_seed ? std::make_shared<std::atomic<std::uint64_t>>(*part_seed) : nullptr;
    auto ports = [list = real.ports] {
        std::vector<std::string> names = list ? list() : std::vector<std::string>{};
        for (std::string& name : sim::simulated_ports()) {
            names.push_back(std::move(name));
        }
        return names;
    };
    auto open = [open_real = real.open, paced, part](const std::string& port) {
        if (sim::is_simulated_port(port)) {
            sim::Faults faults;
            faults.paced = paced;
            return sim::open_simulated_link(port, faults, SIMULATED_SEED,
                                            part ? std::optional(part->load()) : std::nullopt);
        }
        return open_real(port);
    };
    auto seed = [real_seed = real.simulated_seed](const std::string& port) -> std::optional<std::uint64_t> {
        if (sim::is_simulated_port(port)) {
            return SIMULATED_SEED;
        }
        return real_seed ? real_seed(port) : std::nullopt;
    };
    std::vector<std::string> fixed = std::move(real.fixed_names);
    for (std::string& name : sim::simulated_ports()) {
        fixed.push_back(std::move(name));
    }
    return {ports, open, seed, std::move(fixed), part};
}

std::optional<std::uint64_t> simulated_part(const LinkFactory& links) {
    return links.simulated_part ? std::optional(links.simulated_part->load()) : std::nullopt;
}

} // namespace gui
