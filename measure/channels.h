#pragma once

// Channel numbers and the header pins they sit on.
namespace measure {

inline constexpr int ADC_CH0 = 0; // A0
inline constexpr int ADC_CH1 = 1; // A1
inline constexpr int ADC_CH2 = 2; // D12
inline constexpr int ADC_CH3 = 3; // D11
inline constexpr int DAC_CH0 = 0; // A2, the swept output
inline constexpr int DAC_CH1 = 1; // D13

} // namespace measure
