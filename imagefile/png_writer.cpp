// SPDX-License-Identifier: Apache-2.0
#include "imagefile/png_writer.h"

#include "image/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <zlib.h>

namespace render {
namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kIdatMax = 1u << 20;

void put32(std::vector<unsigned char> &out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 24));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

void putChunk(std::vector<unsigned char> &out, const char type[4], const unsigned char *body,
              std::size_t size) {
  put32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body, body + size);
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(size + 4));
  put32(out, static_cast<std::uint32_t>(crc));
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc)
    return a;
  return pb <= pc ? b : c;
}

/// Writes the raw (big-endian) bytes of row y into `raw`.
void rawRow(const void *samples, int width, int channels, int bitDepth, int y, unsigned char *raw) {
  const std::size_t values = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  if (bitDepth == 8) {
    std::memcpy(raw, static_cast<const unsigned char *>(samples) + values * y, values);
    return;
  }
  const unsigned short *row = static_cast<const unsigned short *>(samples) + values * y;
  for (std::size_t i = 0; i < values; ++i) {
    raw[2 * i] = static_cast<unsigned char>(row[i] >> 8);
    raw[2 * i + 1] = static_cast<unsigned char>(row[i]);
  }
}

/// Filters one row (`cur`, with `prev` the row above or zeros) into out[0..n]: the filter type
/// byte, then the filtered bytes, choosing the type with the smallest sum of |signed byte|.
void filterRow(const unsigned char *cur, const unsigned char *prev, std::size_t n, int bpp,
               unsigned char *out, unsigned char *scratch) {
  unsigned char *candidates[5] = {scratch, scratch + n, scratch + 2 * n, scratch + 3 * n,
                                  scratch + 4 * n};
  std::uint64_t sums[5] = {0, 0, 0, 0, 0};
  const auto cost = [](unsigned char v) { return static_cast<unsigned>(v < 128 ? v : 256 - v); };
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= static_cast<std::size_t>(bpp) ? prev[i - bpp] : 0;
    const int x = cur[i];
    const unsigned char f[5] = {static_cast<unsigned char>(x), static_cast<unsigned char>(x - a),
                                static_cast<unsigned char>(x - b),
                                static_cast<unsigned char>(x - ((a + b) >> 1)),
                                static_cast<unsigned char>(x - paeth(a, b, c))};
    for (int k = 0; k < 5; ++k) {
      candidates[k][i] = f[k];
      sums[k] += cost(f[k]);
    }
  }
  int best = 0;
  for (int k = 1; k < 5; ++k)
    if (sums[k] < sums[best])
      best = k;
  out[0] = static_cast<unsigned char>(best);
  std::memcpy(out + 1, candidates[best], n);
}

struct Strip {
  std::vector<unsigned char> compressed;
  uLong adler = 1;
  bool ok = true;
};

/// The pHYs and tEXt chunks of `notes`.
void putNotes(std::vector<unsigned char> &out, const PngNotes &notes) {
  if (notes.pixelAspect != 1.0 && notes.pixelAspect > 0.0 && notes.pixelAspect < 1e4) {
    // Pixels per unit along x and y, no unit: a pixel's width over its height is y over x.
    const std::uint32_t x = 100000;
    const auto y = static_cast<std::uint32_t>(std::lround(notes.pixelAspect * x));
    unsigned char phys[9];
    for (int k = 0; k < 4; ++k) {
      phys[k] = static_cast<unsigned char>(x >> (24 - 8 * k));
      phys[4 + k] = static_cast<unsigned char>(y >> (24 - 8 * k));
    }
    phys[8] = 0;
    putChunk(out, "pHYs", phys, sizeof phys);
  }
  for (const auto &[keyword, text] : notes.text) {
    const bool printable = std::all_of(keyword.begin(), keyword.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u >= 32 && u <= 126) || u >= 161;
    });
    if (keyword.empty() || keyword.size() > 79 || !printable || keyword.front() == ' ' ||
        keyword.back() == ' ' || keyword.find("  ") != std::string::npos)
      continue;
    std::vector<unsigned char> data(keyword.begin(), keyword.end());
    data.push_back(0);
    for (const char c : text)
      if (c != '\0')
        data.push_back(static_cast<unsigned char>(c));
    putChunk(out, "tEXt", data.data(), data.size());
  }
}

} // namespace

bool encodePng(const void *samples, int width, int height, int channels, int bitDepth,
               PngColourTag tag, int threads, std::vector<unsigned char> &out, std::string &error,
               int level, const PngNotes *notes) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      (bitDepth != 8 && bitDepth != 16) || width > 0x7FFFFFFF / 8) {
    error = "cannot encode a PNG of this size or layout";
    return false;
  }
  const int bpp = channels * bitDepth / 8;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  const std::size_t filteredRow = rowBytes + 1;
  // Strips of about 1 MiB of filtered data, at least one row each.
  const int rowsPerStrip =
      static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 20) / filteredRow));
  const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;

  std::vector<unsigned char> filtered;
  std::vector<Strip> parts;
  try {
    filtered.resize(filteredRow * static_cast<std::size_t>(height));
    parts.resize(static_cast<std::size_t>(strips));
  } catch (const std::bad_alloc &) {
    error = "not enough memory to encode the PNG";
    return false;
  } catch (const std::length_error &) {
    error = "not enough memory to encode the PNG";
    return false;
  }

  // Filtering, strip by strip in parallel; each strip reads the raw row above its first.
  std::atomic<bool> failed{false};
  parallelFor(strips, threads, [&](int s) {
    try {
      std::vector<unsigned char> prev(rowBytes, 0), cur(rowBytes), scratch(rowBytes * 5);
      const int y0 = s * rowsPerStrip, y1 = std::min(height, y0 + rowsPerStrip);
      if (y0 > 0)
        rawRow(samples, width, channels, bitDepth, y0 - 1, prev.data());
      for (int y = y0; y < y1; ++y) {
        rawRow(samples, width, channels, bitDepth, y, cur.data());
        filterRow(cur.data(), prev.data(), rowBytes, bpp,
                  filtered.data() + filteredRow * static_cast<std::size_t>(y), scratch.data());
        std::swap(prev, cur);
      }
    } catch (const std::bad_alloc &) {
      failed = true;
    }
  });
  if (failed) {
    error = "not enough memory to encode the PNG";
    return false;
  }

  // Compression, strip by strip in parallel, into one deflate stream.
  parallelFor(strips, threads, [&](int s) {
    Strip &part = parts[static_cast<std::size_t>(s)];
    const std::size_t begin = filteredRow * static_cast<std::size_t>(s) * rowsPerStrip;
    const std::size_t end =
        std::min(filtered.size(), begin + filteredRow * static_cast<std::size_t>(rowsPerStrip));
    const unsigned char *in = filtered.data() + begin;
    const std::size_t size = end - begin;
    part.adler = adler32(1L, in, static_cast<uInt>(size));
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      part.ok = false;
      return;
    }
    if (begin > 0) {
      const std::size_t dictionary = std::min(begin, kWindow);
      deflateSetDictionary(&z, filtered.data() + begin - dictionary, static_cast<uInt>(dictionary));
    }
    try {
      part.compressed.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
    } catch (const std::bad_alloc &) {
      deflateEnd(&z);
      part.ok = false;
      return;
    }
    z.next_in = const_cast<Bytef *>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = part.compressed.data();
    z.avail_out = static_cast<uInt>(part.compressed.size());
    const bool last = s == strips - 1;
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    part.ok = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
    part.compressed.resize(part.compressed.size() - z.avail_out);
    deflateEnd(&z);
  });

  try {
    std::size_t total = 0;
    for (const Strip &part : parts) {
      if (!part.ok) {
        error = "compressing the PNG failed (not enough memory?)";
        return false;
      }
      total += part.compressed.size();
    }
    std::vector<unsigned char> stream;
    stream.reserve(total + 6);
    stream.push_back(0x78); // deflate, 32 KiB window
    stream.push_back(
        0x5E); // "default" compression level class; the check bits make 0x785E % 31 == 0
    uLong adler = 1;
    for (std::size_t s = 0; s < parts.size(); ++s) {
      const Strip &part = parts[s];
      stream.insert(stream.end(), part.compressed.begin(), part.compressed.end());
      const std::size_t begin = filteredRow * s * static_cast<std::size_t>(rowsPerStrip);
      const std::size_t end =
          std::min(filtered.size(), begin + filteredRow * static_cast<std::size_t>(rowsPerStrip));
      adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(end - begin));
    }
    put32(stream, static_cast<std::uint32_t>(adler));
    parts.clear();
    std::vector<unsigned char>().swap(filtered);

    out.clear();
    out.reserve(stream.size() + stream.size() / kIdatMax * 12 + 128);
    static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.insert(out.end(), signature, signature + 8);
    unsigned char ihdr[13];
    const std::uint32_t w = static_cast<std::uint32_t>(width),
                        h = static_cast<std::uint32_t>(height);
    const unsigned char header[13] = {static_cast<unsigned char>(w >> 24),
                                      static_cast<unsigned char>(w >> 16),
                                      static_cast<unsigned char>(w >> 8),
                                      static_cast<unsigned char>(w),
                                      static_cast<unsigned char>(h >> 24),
                                      static_cast<unsigned char>(h >> 16),
                                      static_cast<unsigned char>(h >> 8),
                                      static_cast<unsigned char>(h),
                                      static_cast<unsigned char>(bitDepth),
                                      static_cast<unsigned char>(channels == 3 ? 2 : 0),
                                      0,
                                      0,
                                      0};
    std::memcpy(ihdr, header, sizeof ihdr);
    putChunk(out, "IHDR", ihdr, sizeof ihdr);
    if (tag == PngColourTag::Srgb) {
      const unsigned char intent = 0;
      putChunk(out, "sRGB", &intent, 1);
    } else if (tag == PngColourTag::Linear) {
      const unsigned char gamma[4] = {0, 1, 0x86, 0xA0}; // 100000: gamma 1.0
      putChunk(out, "gAMA", gamma, 4);
    }
    if (notes != nullptr)
      putNotes(out, *notes);
    for (std::size_t at = 0; at < stream.size(); at += kIdatMax)
      putChunk(out, "IDAT", stream.data() + at, std::min(kIdatMax, stream.size() - at));
    putChunk(out, "IEND", nullptr, 0);
  } catch (const std::bad_alloc &) {
    error = "not enough memory to encode the PNG";
    return false;
  }
  return true;
}

} // namespace render
