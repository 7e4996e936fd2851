#pragma once
// Reals to integers as the numeric coprocessor converts them in its default mode: to the
// nearest, ties to even, whatever rounding mode the host's floating point is in.

#include <cmath>
#include <limits>

namespace base {

inline double RoundHalfEven(double v) {
  const double down = std::floor(v);
  const double rest = v - down;  // exact for a double
  if (rest > 0.5) return down + 1;
  if (rest < 0.5) return down;
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

// Saturated to T's range; NaN gives 0.
template <typename T>
T RoundToInteger(double value) {
  if (std::isnan(value)) return 0;
  const double r = RoundHalfEven(value);
  // max + 1 is a power of two, so the bound is exact even where max itself is not.
  constexpr double kAboveMax = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2;
  if (r >= kAboveMax) return std::numeric_limits<T>::max();
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) {
    return std::numeric_limits<T>::min();
  }
  return static_cast<T>(r);
}

}  // namespace base
