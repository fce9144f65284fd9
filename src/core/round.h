#pragma once
// The module's one rounding rule: halves go up, towards plus infinity, also for
// negative values (2.125 gives 2.13, -2.125 gives -2.12).
// RoundTo never fails.

namespace doz {

// floor(value * 10^digits + 0.5) / 10^digits.
double RoundTo(double value, int digits);

}  // namespace doz
