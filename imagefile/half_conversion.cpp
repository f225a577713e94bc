// SPDX-License-Identifier: Apache-2.0
#include "imagefile/half_conversion.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imagefile {
namespace {

/// The magnitudes (float bits less the sign) that bound the cases.
constexpr std::uint32_t kInfinity = 0x7f800000; ///< infinity; above: NaN
constexpr std::uint32_t kOverflow = 0x477fefff; ///< above: rounds past 65504, to infinity
constexpr std::uint32_t kSmallest = 0x38800000; ///< 2^-14, half's smallest normal
constexpr std::uint32_t kHalfBias = 0x38000000; ///< (127 - 15) << 23
constexpr std::uint32_t kOneHalf = 0x3f000000;  ///< 0.5f

} // namespace

std::uint16_t floatToHalf(float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::uint32_t magnitude = bits & 0x7fffffffu;
  std::uint32_t h = 0;
  if (magnitude > kInfinity) {
    const std::uint32_t payload = (magnitude & 0x7fffffu) >> 13;
    h = 0x7c00u | payload | (payload == 0 ? 1u : 0u);
  } else if (magnitude > kOverflow) {
    h = 0x7c00u;
  } else if (magnitude >= kSmallest) {
    const std::uint32_t m = magnitude - kHalfBias;
    h = (m + 0xfffu + ((m >> 13) & 1u)) >> 13;
  } else {
    // Below 2^-14: 0.5 + |f| rounds |f| to a multiple of 2^-24, ties to even, exactly as the
    // conversion rounds; its low bits are then the half's.
    float a = 0.0f;
    std::memcpy(&a, &magnitude, sizeof a);
    const float sum = a + 0.5f;
    std::uint32_t s = 0;
    std::memcpy(&s, &sum, sizeof s);
    h = s - kOneHalf;
  }
  return static_cast<std::uint16_t>(sign | h);
}

void floatsToHalves(const float *values, std::size_t count, std::uint16_t *halves) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // The same cases, 4 values to a register, each result chosen by masks; 8 values a step.
  const __m128i signBit = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i infinity = _mm_set1_epi32(static_cast<int>(kInfinity));
  const __m128i overflow = _mm_set1_epi32(static_cast<int>(kOverflow));
  const __m128i smallest = _mm_set1_epi32(static_cast<int>(kSmallest - 1));
  const __m128i halfBias = _mm_set1_epi32(static_cast<int>(kHalfBias));
  const __m128i oneHalf = _mm_set1_epi32(static_cast<int>(kOneHalf));
  const __m128i round = _mm_set1_epi32(0xfff);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i halfInfinity = _mm_set1_epi32(0x7c00);
  const __m128i payloadBits = _mm_set1_epi32(0x3ff);
  const __m128i zero = _mm_setzero_si128();
  const auto four = [&](const float *at) {
    const __m128i bits = _mm_castps_si128(_mm_loadu_ps(at));
    const __m128i magnitude = _mm_andnot_si128(signBit, bits);
    const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
    // Normal: the exponent rebiased, the mantissa rounded to 10 bits, ties to even.
    const __m128i m = _mm_sub_epi32(magnitude, halfBias);
    const __m128i normal = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(m, round), _mm_and_si128(_mm_srli_epi32(m, 13), one)), 13);
    // Below the normal range: the low bits of 0.5 + |f|.
    const __m128i small = _mm_sub_epi32(
        _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(magnitude), _mm_castsi128_ps(oneHalf))),
        oneHalf);
    // NaN: the payload's top bits, 1 when they are all zero.
    const __m128i payload = _mm_and_si128(_mm_srli_epi32(magnitude, 13), payloadBits);
    const __m128i nan = _mm_or_si128(_mm_or_si128(halfInfinity, payload),
                                     _mm_and_si128(_mm_cmpeq_epi32(payload, zero), one));
    const __m128i isNan = _mm_cmpgt_epi32(magnitude, infinity);
    const __m128i isBig = _mm_cmpgt_epi32(magnitude, overflow);
    const __m128i isNormal = _mm_cmpgt_epi32(magnitude, smallest);
    __m128i h = _mm_or_si128(_mm_and_si128(isNormal, normal), _mm_andnot_si128(isNormal, small));
    h = _mm_or_si128(_mm_and_si128(isBig, halfInfinity), _mm_andnot_si128(isBig, h));
    h = _mm_or_si128(_mm_and_si128(isNan, nan), _mm_andnot_si128(isNan, h));
    h = _mm_or_si128(h, sign);
    // To signed 16-bit lanes, which pack without saturating.
    return _mm_srai_epi32(_mm_slli_epi32(h, 16), 16);
  };
  for (; i + 8 <= count; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(halves + i),
                     _mm_packs_epi32(four(values + i), four(values + i + 4)));
#endif
  for (; i < count; ++i)
    halves[i] = floatToHalf(values[i]);
}

} // namespace imagefile
