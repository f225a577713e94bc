// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: remapRadial on arbitrary float bit patterns (NaN, infinities, denormals, huge
// values) for u, v and the two coefficients, 4 bytes each from the input (missing bytes are 0).
// Besides the sanitizers' checks it aborts when a result breaks the warp's geometry:
//   - r is twice the distance from the centre, and 0 exactly at the centre;
//   - R = r + a*r^2 + b*r^3 from the returned r;
//   - `outside` is exactly R > 1;
//   - a finite warped pair lies on the line through the centre and the input, at R/r times the
//     input's offset; the centre maps to itself bit for bit;
//   - swapping u and v swaps the warped pair and changes nothing else.
// The expected values are computed in long double, with tolerances for float rounding of the
// results and double rounding of the intermediates.

#include "radial_remap.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

float floatAt(const std::uint8_t *data, std::size_t size, std::size_t index) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  for (std::size_t k = 0; k < 4; ++k)
    if (4 * index + k < size)
      bytes[k] = data[4 * index + k];
  float value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// Equal bit for bit, or both NaN (whose payload depends on the order of the operands).
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }

struct Inputs {
  float u, v, firstOrder, secondOrder;
};

[[noreturn]] void fail(const char *what, const Inputs &in, const RadialRemap &m) {
  std::fprintf(
      stderr,
      "remapRadial(%a, %a, %a, %a) = {u %a, v %a, radius %a, scaledRadius %a, outside %d}: "
      "%s\n",
      static_cast<double>(in.u), static_cast<double>(in.v), static_cast<double>(in.firstOrder),
      static_cast<double>(in.secondOrder), static_cast<double>(m.u), static_cast<double>(m.v),
      static_cast<double>(m.radius), static_cast<double>(m.scaledRadius), m.outside ? 1 : 0, what);
  std::abort();
}

void check(bool holds, const char *what, const Inputs &in, const RadialRemap &m) {
  if (!holds)
    fail(what, in, m);
}

/// Tolerance for a float result `want` computed through a few double operations on terms of total
/// magnitude `terms`: the float rounding of the result, the doubles' rounding of each term, and
/// the spacing of denormals.
long double tolerance(long double want, long double terms) {
  return std::ldexp(std::fabs(want), -23) + std::ldexp(terms, -48) +
         static_cast<long double>(FLT_TRUE_MIN);
}

/// A float result against its long-double value: within tolerance when finite, or else the value
/// is (within tolerance) beyond the float range.
bool matches(float got, long double want, long double tol) {
  if (std::isfinite(got))
    return std::fabs(static_cast<long double>(got) - want) <= tol;
  return std::fabs(want) + tol >= static_cast<long double>(FLT_MAX);
}

void checkCentre(const Inputs &in) {
  const RadialRemap c = remapRadial(0.5f, 0.5f, in.firstOrder, in.secondOrder);
  check(bitsOf(c.u) == bitsOf(0.5f) && bitsOf(c.v) == bitsOf(0.5f), "the centre moved", in, c);
  check(bitsOf(c.radius) == 0u, "the centre's radius is not +0", in, c);
  check(!c.outside, "the centre is outside", in, c);
  if (std::isfinite(in.firstOrder) && std::isfinite(in.secondOrder))
    check(c.scaledRadius == 0.0f, "the centre's R is not 0", in, c);
}

void checkWarp(const Inputs &in, const RadialRemap &m) {
  check(m.outside == (m.scaledRadius > 1.0f), "outside is not R > 1", in, m);
  if (!std::isfinite(in.u) || !std::isfinite(in.v))
    return;

  const long double du = static_cast<long double>(in.u) - 0.5L;
  const long double dv = static_cast<long double>(in.v) - 0.5L;
  const long double r = 2.0L * std::sqrt(du * du + dv * dv);
  check(matches(m.radius, r, tolerance(r, r)), "r is not twice the distance", in, m);
  check((m.radius == 0.0f) == (in.u == 0.5f && in.v == 0.5f), "r is 0 exactly off the centre", in,
        m);
  if (m.radius == 0.0f) {
    check(bitsOf(m.u) == bitsOf(in.u) && bitsOf(m.v) == bitsOf(in.v), "the centre moved", in, m);
    return;
  }
  if (!std::isfinite(m.radius) || !std::isfinite(in.firstOrder) || !std::isfinite(in.secondOrder))
    return;

  const long double rr = m.radius;
  const long double a = in.firstOrder;
  const long double b = in.secondOrder;
  const long double scaled = rr + a * rr * rr + b * rr * rr * rr;
  const long double terms = rr + std::fabs(a) * rr * rr + std::fabs(b) * rr * rr * rr;
  check(matches(m.scaledRadius, scaled, tolerance(scaled, terms)), "R is not r + a r^2 + b r^3", in,
        m);
  if (!std::isfinite(m.scaledRadius))
    return;

  const long double ratio = static_cast<long double>(m.scaledRadius) / rr;
  const long double tu = du * ratio;
  const long double tv = dv * ratio;
  check(matches(m.u, 0.5L + tu, tolerance(0.5L + tu, std::fabs(tu) + 0.5L)),
        "u is not on the ray at R/r", in, m);
  check(matches(m.v, 0.5L + tv, tolerance(0.5L + tv, std::fabs(tv) + 0.5L)),
        "v is not on the ray at R/r", in, m);
}

void checkSwap(const Inputs &in, const RadialRemap &m) {
  const RadialRemap s = remapRadial(in.v, in.u, in.firstOrder, in.secondOrder);
  check(same(s.u, m.v) && same(s.v, m.u) && same(s.radius, m.radius) &&
            same(s.scaledRadius, m.scaledRadius) && s.outside == m.outside,
        "swapping u and v changes more than the order", in, m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const Inputs in = {floatAt(data, size, 0), floatAt(data, size, 1), floatAt(data, size, 2),
                     floatAt(data, size, 3)};
  const RadialRemap m = remapRadial(in.u, in.v, in.firstOrder, in.secondOrder);
  checkWarp(in, m);
  checkCentre(in);
  checkSwap(in, m);
  return 0;
}
