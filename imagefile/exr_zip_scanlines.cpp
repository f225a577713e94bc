// SPDX-License-Identifier: Apache-2.0
// A block of a ZIP (16 lines) or ZIPS (1 line) scanline file is: its first line's y and its
// packed size (little-endian 32-bit integers), then the packed bytes. Packed bytes fewer than the
// block's raw bytes are a zlib stream of the raw bytes split into their even and odd bytes and
// delta-coded (each byte the difference from the one before, plus 128); otherwise they are the raw
// bytes themselves. Raw bytes are line after line, in each line the channels in the order of the
// channel list (by name), each the line's values one after another, little-endian.
#include "imagefile/exr_zip_scanlines.h"

#include "image/parallel_for.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfVersion.h>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace imagefile {
namespace {

/// The largest block this decoder takes (a larger one goes to OpenEXR's reader), and the most its
/// threads' buffers take in all.
constexpr std::uint64_t kMaxBlockBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxBufferBytes = std::uint64_t{256} << 20;
/// The largest block whose buffers a thread keeps from one file to the next.
constexpr std::uint64_t kKeptBlockBytes = std::uint64_t{1} << 20;

std::uint32_t le32(const unsigned char *p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::uint64_t le64(const unsigned char *p) {
  return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32);
}

/// A channel of a line of raw bytes: its bytes per value, and its target (or none).
struct LineChannel {
  std::size_t bytes;
  const ChannelTarget *target;
};

/// Undoes the delta coding and the split into even and odd bytes: `packed` (n bytes, modified)
/// into `raw`. Bytes wrap around (arithmetic modulo 256), 16 at a time where SSE2 is there.
void reconstruct(unsigned char *packed, std::size_t n, unsigned char *raw) {
  std::size_t i = 1;
#if defined(__SSE2__)
  // Each byte the sum of those before it (less 128 each) and the first: a prefix sum in the
  // register, in four steps, plus the last sum of the 16 bytes before.
  const __m128i offset = _mm_set1_epi8(static_cast<char>(-128));
  for (; i + 16 <= n; i += 16) {
    __m128i v =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(packed + i)), offset);
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(packed[i - 1])));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(packed + i), v);
  }
#endif
  for (; i < n; ++i)
    packed[i] = static_cast<unsigned char>(packed[i - 1] + packed[i] - 128);
  const unsigned char *even = packed;
  const unsigned char *odd = packed + (n + 1) / 2;
  std::size_t k = 0; // pairs done
#if defined(__SSE2__)
  for (; 2 * k + 32 <= n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(even + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(odd + k));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(raw + 2 * k), _mm_unpacklo_epi8(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(raw + 2 * k + 16), _mm_unpackhi_epi8(a, b));
  }
#endif
  for (; 2 * k + 1 < n; ++k) {
    raw[2 * k] = even[k];
    raw[2 * k + 1] = odd[k];
  }
  if (2 * k < n)
    raw[2 * k] = even[k];
}

/// Copies `count` values of N bytes from `in` (one after another) to `out`, `stride` bytes apart.
template <std::size_t N>
void copyValues(const unsigned char *in, std::size_t count, unsigned char *out,
                std::size_t stride) {
  for (std::size_t x = 0; x < count; ++x, in += N, out += stride)
    std::memcpy(out, in, N);
}

/// One thread's decoder and buffers.
struct Worker {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> inflater{
      nullptr, libdeflate_free_decompressor};
  std::vector<unsigned char> packed, delta, raw;
};

} // namespace

bool decodeZipScanlines(const ByteSource &source, const Imf::Header &header, int version,
                        std::uint64_t tableOffset, const std::vector<ChannelTarget> &targets,
                        Imf::PixelType type) {
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
  return false; // the values are copied as they are stored
#endif
  if (Imf::isMultiPart(version) || Imf::isTiled(version) || Imf::isNonImage(version) ||
      (type != Imf::HALF && type != Imf::FLOAT))
    return false;
  const int linesPerBlock = header.compression() == Imf::ZIP_COMPRESSION    ? 16
                            : header.compression() == Imf::ZIPS_COMPRESSION ? 1
                                                                            : 0;
  if (linesPerBlock == 0)
    return false;
  const Imath::Box2i &window = header.dataWindow();
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  if (width <= 0 || height <= 0)
    return false;
  std::vector<LineChannel> line;
  std::size_t found = 0;
  std::uint64_t lineBytes = 0;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
    const Imf::Channel &channel = c.channel();
    if (channel.xSampling != 1 || channel.ySampling != 1)
      return false;
    const std::size_t bytes = channel.type == Imf::HALF ? 2 : 4;
    const ChannelTarget *target = nullptr;
    for (const ChannelTarget &t : targets)
      if (t.name == c.name())
        target = &t;
    if (target != nullptr) {
      if (channel.type != type)
        return false;
      ++found;
    }
    line.push_back({bytes, target});
    lineBytes += bytes * static_cast<std::uint64_t>(width);
  }
  const std::uint64_t blockBytes = lineBytes * static_cast<std::uint64_t>(linesPerBlock);
  if (found != targets.size() || blockBytes == 0 || blockBytes > kMaxBlockBytes)
    return false;
  const std::size_t blocks = static_cast<std::size_t>((height + linesPerBlock - 1) / linesPerBlock);
  std::vector<unsigned char> table;
  try {
    table.resize(blocks * 8);
  } catch (const std::bad_alloc &) {
    return false;
  }
  if (!source.readAt(tableOffset, table.data(), table.size()))
    return false;

  const int threads = static_cast<int>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>({static_cast<std::uint64_t>(image::threadsFor(0)), blocks,
                                  kMaxBufferBytes / (3 * blockBytes)})));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> good{true};
  image::parallelFor(threads, threads, [&](int) {
    // The thread's buffers and decompressor stay for its next file (a sequence's next frame)
    // unless its blocks are large.
    thread_local Worker kept;
    Worker large;
    Worker &w = blockBytes <= kKeptBlockBytes ? kept : large;
    try {
      // Each grown on its own: a buffer a failed allocation left short is grown by the next file.
      for (std::vector<unsigned char> *buffer : {&w.packed, &w.delta, &w.raw})
        if (buffer->size() < blockBytes)
          buffer->resize(static_cast<std::size_t>(blockBytes));
    } catch (const std::bad_alloc &) {
      good = false;
      return;
    }
    if (w.inflater == nullptr)
      w.inflater.reset(libdeflate_alloc_decompressor());
    if (w.inflater == nullptr) {
      good = false;
      return;
    }
    for (std::size_t b = next++; b < blocks && good; b = next++) {
      const std::uint64_t at = le64(table.data() + 8 * b);
      unsigned char head[8];
      if (at > source.size() || !source.readAt(at, head, sizeof head)) {
        good = false;
        return;
      }
      const std::int64_t y = static_cast<std::int32_t>(le32(head));
      const std::uint64_t packed = le32(head + 4);
      const std::int64_t first =
          std::int64_t{window.min.y} + static_cast<std::int64_t>(b) * linesPerBlock;
      const std::int64_t lines = std::min<std::int64_t>(linesPerBlock, window.max.y - first + 1);
      const std::uint64_t rawBytes = lineBytes * static_cast<std::uint64_t>(lines);
      if (y != first || packed == 0 || packed > rawBytes ||
          !source.readAt(at + sizeof head, w.packed.data(), static_cast<std::size_t>(packed))) {
        good = false;
        return;
      }
      const unsigned char *raw = w.packed.data();
      if (packed < rawBytes) {
        std::size_t inflated = 0;
        if (libdeflate_zlib_decompress(
                w.inflater.get(), w.packed.data(), static_cast<std::size_t>(packed), w.delta.data(),
                static_cast<std::size_t>(rawBytes), &inflated) != LIBDEFLATE_SUCCESS ||
            inflated != rawBytes) {
          good = false;
          return;
        }
        reconstruct(w.delta.data(), static_cast<std::size_t>(rawBytes), w.raw.data());
        raw = w.raw.data();
      }
      const std::size_t columns = static_cast<std::size_t>(width);
      for (std::int64_t l = 0; l < lines; ++l) {
        const std::size_t row = static_cast<std::size_t>(first + l - window.min.y);
        for (const LineChannel &c : line) {
          if (c.target != nullptr) {
            unsigned char *out = c.target->base + row * c.target->yStride;
            (c.bytes == 2 ? copyValues<2> : copyValues<4>)(raw, columns, out, c.target->xStride);
          }
          raw += columns * c.bytes;
        }
      }
    }
  });
  return good;
}

} // namespace imagefile
