#include "gui/link_factory.h"

#include "communication/serial_link.h"
#include "sim/sim.h"

namespace gui {

LinkFactory hardware_links() {
    return {communication::available_ports, communication::open_serial_link};
}

LinkFactory with_simulated_boards(LinkFactory real, bool paced) {
    auto ports = [list = real.ports] {
        std::vector<std::string> names = list ? list() : std::vector<std::string>{};
        for (std::string& name : sim::simulated_ports()) {
            names.push_back(std::move(name));
        }
        return names;
    };
    auto open = [open_real = real.open, paced](const std::string& port) {
        if (sim::is_simulated_port(port)) {
            sim::Faults faults;
            faults.paced = paced;
            return sim::open_simulated_link(port, faults);
        }
        return open_real(port);
    };
    return {ports, open};
}

} // namespace gui
