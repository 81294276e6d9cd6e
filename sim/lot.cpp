#include "sim/lot.h"

namespace sim {
namespace {

// One step of SplitMix64: a well-mixed 64-bit number from a counter.
std::uint64_t mixed(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The factor, in [1 - spread, 1 + spread), of parameter `which` of part `part_seed`.
double factor(std::uint64_t part_seed, std::uint64_t which, double spread) {
    const std::uint64_t bits = mixed(mixed(part_seed) ^ mixed(which + 1)) >> 11; // 53 bits
    const double unit = static_cast<double>(bits) * 0x1.0p-53;                   // [0, 1)
    return 1.0 + spread * (2.0 * unit - 1.0);
}

// Each parameter's stream: fixed, so adding a parameter later changes none of these.
enum Stream : std::uint64_t { NPN_BETA, NPN_IS, DIODE_IS, LED_IS, NMOS_THRESHOLD };

} // namespace

Parts part_of_lot(std::uint64_t part_seed) {
    Parts c;
    c.npn.bf *= factor(part_seed, NPN_BETA, LOT_SPREAD.beta);
    c.npn.is *= factor(part_seed, NPN_IS, LOT_SPREAD.saturation_current);
    c.diode.is *= factor(part_seed, DIODE_IS, LOT_SPREAD.saturation_current);
    c.led.is *= factor(part_seed, LED_IS, LOT_SPREAD.saturation_current);
    c.nmos.vto *= factor(part_seed, NMOS_THRESHOLD, LOT_SPREAD.threshold);
    return c;
}

} // namespace sim
