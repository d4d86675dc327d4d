#pragma once

#include <chrono>
#include <string>

namespace harness {

// The machine-readable reports write durations as seconds: the whole seconds
// as a double plus the remaining nanoseconds divided by 1e9 as a double.
double duration_seconds(std::chrono::nanoseconds duration);

// The shortest decimal that reads back as the same double, in plain
// positional notation: no exponent, no plus sign, no trailing zeros after the
// point and no point for whole numbers ("2", "0.25", "0.0000015").
// Negative zero is written "0". Infinities and NaN have no such form; they are
// written "0" so that the reports stay valid JSON and XML.
std::string format_seconds(double seconds);

}  // namespace harness
