#pragma once

#include <algorithm>
#include <cmath>

namespace quvo::CoverMotion {

// Ease-out over a fixed duration: fast at first, settling at the end. `t` runs from 0 to
// 1; the cubic follows the usual ease-out curve closely.
inline double easeOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const double u = 1 - t;
  return 1 - u * u * u;
}

// A damped spring from 0 to 1, described as designers give it: the time of one
// undamped swing (`response`, seconds) and the share of critical damping (`damping`,
// below 1 overshoots a little). `value(t)` is where it is `t` seconds after release.
struct Spring {
  double response = 0.35;
  double damping = 0.7;

  double value(double t) const {
    if (t <= 0) return 0;
    const double omega = 2 * M_PI / response;
    const double zeta = std::clamp(damping, 0.0, 1.0);
    if (zeta >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    return 1 - decay * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
  }
  // Close enough to rest that another frame would not show a difference.
  bool settled(double t) const {
    if (t <= 0) return false;
    const double omega = 2 * M_PI / response;
    return std::exp(-std::clamp(damping, 0.0, 1.0) * omega * t) < 0.002;
  }
};

}  // namespace quvo::CoverMotion
