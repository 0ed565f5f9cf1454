// The arc cosine the normal generators weigh every corner of every face by: our own, within one
// unit in the last place of the correctly rounded angle as std::acos is, in a few multiply-adds
// inline instead of a library call.
#pragma once

#include <algorithm>
#include <cmath>

namespace korvo::math {

namespace detail {
// asin(s) for s in [0, 0.5] in double: s + s z P(z) with z = s^2, P the near-minimax (Chebyshev)
// fit of (asin(s) / s - 1) / z on z in [0, 0.25], within 4.2e-9 of it, so that asin is within 1e-9
// of its value relatively.
inline double AsinUpToHalf(double s) {
    const double z = s * s;
    double p = 0.03369084720283012;
    p = p * z + 0.017149238357677253;
    p = p * z + 0.03110066273549457;
    p = p * z + 0.04459940152851218;
    p = p * z + 0.07500094543497424;
    p = p * z + 0.16666666337430908;
    return s + s * z * p;
}
}  // namespace detail

// The angle in radians whose cosine is `cosine`, clamped to -1..1 (NaN stays NaN): within one unit
// in the last place of the correctly rounded angle, as std::acos is, in a few multiply-adds inline
// (the normal generators take one for every corner of every face).
inline float ArcCosine(float cosine) {
    const double x = std::clamp(double(cosine), -1.0, 1.0);
    constexpr double HalfPi = 1.5707963267948966, Pi = 3.141592653589793;
    const double a = std::fabs(x);
    if (a <= 0.5) return float(HalfPi - (x < 0 ? -detail::AsinUpToHalf(a) : detail::AsinUpToHalf(a)));
    // acos(a) = 2 asin(sqrt((1 - a) / 2)), whose argument is at most 0.5 again; 1 - a is exact.
    const double twice = 2 * detail::AsinUpToHalf(std::sqrt((1 - a) * 0.5));
    return float(x > 0 ? twice : Pi - twice);
}

}  // namespace korvo::math
