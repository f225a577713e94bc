// SPDX-License-Identifier: Apache-2.0
#include "imagefile/exr_zip_chunk.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imagefile {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

/// One channel of a row of C interleaved values of type T, copied as they are (the machine's byte
/// order is the file's).
template <class T, std::size_t C>
void copyChannel(const T *row, std::size_t width, std::size_t c, unsigned char *out) {
  for (std::size_t x = 0; x < width; ++x) {
    const T v = row[x * C + c];
    std::memcpy(out + x * sizeof(T), &v, sizeof(T));
  }
}

template <class T>
void copyChannel(const T *row, std::size_t width, std::size_t channels, std::size_t c,
                 unsigned char *out) {
  switch (channels) {
  case 3:
    copyChannel<T, 3>(row, width, c, out);
    return;
  case 4:
    copyChannel<T, 4>(row, width, c, out);
    return;
  default:
    for (std::size_t x = 0; x < width; ++x) {
      const T v = row[x * channels + c];
      std::memcpy(out + x * sizeof(T), &v, sizeof(T));
    }
  }
}

template <class T>
void packRows(const T *samples, std::size_t width, const std::vector<int> &order, std::size_t rows,
              unsigned char *raw) {
  const std::size_t channels = order.size();
  for (std::size_t r = 0; r < rows; ++r) {
    const T *row = samples + r * width * channels;
    for (const int c : order) {
      if (kLittleEndian) {
        copyChannel(row, width, channels, static_cast<std::size_t>(c), raw);
      } else {
        for (std::size_t x = 0; x < width; ++x) {
          const T v = row[x * channels + static_cast<std::size_t>(c)];
          for (std::size_t k = 0; k < sizeof(T); ++k)
            raw[x * sizeof(T) + k] = static_cast<unsigned char>(v >> (8 * k));
        }
      }
      raw += width * sizeof(T);
    }
  }
}

} // namespace

void packExrRows(const void *samples, std::size_t width, const std::vector<int> &order,
                 std::size_t sampleBytes, std::size_t rows, unsigned char *raw) {
  if (sampleBytes == 2)
    packRows(static_cast<const std::uint16_t *>(samples), width, order, rows, raw);
  else
    packRows(static_cast<const std::uint32_t *>(samples), width, order, rows, raw);
}

void predictZipBytes(const unsigned char *raw, std::size_t size, unsigned char *out) {
  if (size == 0)
    return;
  const std::size_t half = (size + 1) / 2;
  unsigned char *even = out, *odd = out + half;
  // The byte before each of the even ones and of the odd ones: the first byte is kept as it is
  // (128 before it), the first odd one follows the last even one.
  unsigned evenBefore = 128, oddBefore = raw[2 * (half - 1)];
  std::size_t k = 0; // pairs done
#if defined(__SSE2__)
  // 16 pairs at a time: the even and the odd bytes packed from the 16-bit lanes, each set less
  // itself moved up a byte with the byte before it coming in.
  const __m128i low = _mm_set1_epi16(0xff);
  const __m128i bias = _mm_set1_epi8(static_cast<char>(-128));
  __m128i evenCarry = _mm_cvtsi32_si128(static_cast<int>(evenBefore));
  __m128i oddCarry = _mm_cvtsi32_si128(static_cast<int>(oddBefore));
  for (; 2 * k + 32 <= size; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + 2 * k + 16));
    const __m128i e = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i o = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i eBefore = _mm_or_si128(_mm_slli_si128(e, 1), evenCarry);
    const __m128i oBefore = _mm_or_si128(_mm_slli_si128(o, 1), oddCarry);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(even + k),
                     _mm_add_epi8(_mm_sub_epi8(e, eBefore), bias));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(odd + k),
                     _mm_add_epi8(_mm_sub_epi8(o, oBefore), bias));
    evenCarry = _mm_srli_si128(e, 15);
    oddCarry = _mm_srli_si128(o, 15);
  }
  if (k > 0) {
    evenBefore = raw[2 * k - 2];
    oddBefore = raw[2 * k - 1];
  }
#endif
  for (; 2 * k < size; ++k) {
    const unsigned e = raw[2 * k];
    even[k] = static_cast<unsigned char>(e - evenBefore + 128);
    evenBefore = e;
    if (2 * k + 1 < size) {
      const unsigned o = raw[2 * k + 1];
      odd[k] = static_cast<unsigned char>(o - oddBefore + 128);
      oddBefore = o;
    }
  }
}

} // namespace imagefile
