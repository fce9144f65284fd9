#include "core/round.h"

#include <cmath>

namespace doz {

namespace {

// Exact powers for the usual digit counts, so 10^2 is 100.0 and not pow's result.
double PowerOfTen(int digits) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (digits >= 0 && digits <= 9) return kPowers[digits];
    return std::pow(10.0, digits);
}

}  // namespace

double RoundTo(double value, int digits) {
    const double scale = PowerOfTen(digits);
    return std::floor(value * scale + 0.5) / scale;
}

}  // namespace doz
