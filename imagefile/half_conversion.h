// SPDX-License-Identifier: Apache-2.0
#pragma once

// Floats to IEEE 754 half (binary16) bits for the writers, many at a time: the bits Imath's
// half(float) gives, computed in integers (and one exact float addition for the results below
// half's normal range), so that every target gives the same bits.

#include <cstddef>
#include <cstdint>

namespace imagefile {

/// The half nearest `f` (ties to even); beyond half's largest finite value, infinity with its
/// sign; an infinity stays one; a NaN stays a NaN with its sign and the top 10 bits of its
/// payload (bit 0 set when those are all zero). As Imath's half(float) without F16C.
std::uint16_t floatToHalf(float f);

/// halves[i] = floatToHalf(values[i]) for i < count.
void floatsToHalves(const float *values, std::size_t count, std::uint16_t *halves);

} // namespace imagefile
