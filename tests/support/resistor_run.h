#pragma once

// A short VA sweep of the simulated 1 kOhm resistor board (100 Ohm sense resistor), whose right
// answer is known: 1 mA per volt across the resistor. Runs through a faulty board or a real
// serial link are judged by it.

#include "measure/run.h"
#include "measure/sweeps.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

inline measure::RunRequest resistor_va_request(measure::LinkOpener open, std::string port,
                                               measure::Curve& curve) {
    measure::RunRequest r;
    r.open = std::move(open);
    r.port = std::move(port);
    r.job = [&curve](communication::SerialLink& ser, const measure::Pause&) {
        curve = measure::va_char(ser, 0, 3300, 300, 100.0, false);
    };
    return r;
}

// Every point on the resistor's line, within the noise of a few codes.
inline void expect_resistor_line(const measure::Curve& c) {
    ASSERT_EQ(c.x.size(), 11U);
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        EXPECT_NEAR(c.y[i], c.x[i] / 1000.0, 0.05) << "point " << i;
    }
}

} // namespace testing_support
