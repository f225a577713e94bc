// SPDX-License-Identifier: Apache-2.0
#include "imagefile/png_writer.h"

#include "imagefile/block_writer.h"
#include "imagefile/image_writer.h"
#include "text/latin1.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <zlib.h>

namespace imagefile {
namespace {

constexpr std::size_t kIdatMax = 1u << 20;
/// Filtered bytes per strip compressed as one task at most: small enough that a band of rows
/// gives every thread work, large enough that starting each afresh costs little.
constexpr std::size_t kStripBytes = 1024u << 10;

// Appends v most significant byte first, the order of both PNG fields and the zlib trailer: 1000
// gives 0, 0, 3, 232.
void put32(std::vector<unsigned char> &out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 24));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

/// Writes the raw (big-endian) bytes of row y into `raw`.
void rawRow(const void *samples, int width, int channels, int bitDepth, int y, unsigned char *raw) {
  const std::size_t values = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  if (bitDepth == 8) {
    // Rows are taken as tightly packed, with no padding between them, so row y starts at values *
    // y.
    std::memcpy(raw, static_cast<const unsigned char *>(samples) + values * y, values);
    return;
  }
  const unsigned short *row = static_cast<const unsigned short *>(samples) + values * y;
  for (std::size_t i = 0; i < values; ++i) {
    // Shifting the value instead of copying its memory gives high byte first on a machine of
    // either byte order.
    raw[2 * i] = static_cast<unsigned char>(row[i] >> 8);
    raw[2 * i + 1] = static_cast<unsigned char>(row[i]);
  }
}

/// The cost of a filtered byte in the choice of a row's filter: its magnitude as a signed byte.
inline unsigned cost(unsigned char v) { return v < 128 ? v : 256u - v; }

/// The Paeth predictor's choice for the bytes a (left), b (above) and c (above left).
inline int paethOf(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

/// The sum of cost(filtered(i)) for i in [begin, end), in 32-bit partial sums (a plain loop the
/// compiler vectorises).
template <class Filtered>
std::uint64_t costOf(std::size_t begin, std::size_t end, const Filtered &filtered) {
  constexpr std::size_t kChunk = 1u << 16; // 255 * kChunk fits 32 bits
  std::uint64_t total = 0;
  for (std::size_t from = begin; from < end; from += kChunk) {
    const std::size_t to = std::min(end, from + kChunk);
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < to; ++i)
      sum += cost(filtered(i));
    total += sum;
  }
  return total;
}

/// Filters one row (`cur`, with `prev` the row above) into out[0..n]: the filter type byte, then
/// the filtered bytes, choosing the type with the smallest sum of |signed byte| (the first such
/// type on a tie). The sums are taken in one pass per type without storing the candidates, and
/// only the chosen type is written. Without `prev` (a strip's first row, which is filtered
/// without the strip above it) the choice is None or Sub, which do not look at the row above.
void filterRow(const unsigned char *cur, const unsigned char *prev, std::size_t n, int bpp,
               unsigned char *out) {
  const std::size_t lead = std::min(n, static_cast<std::size_t>(bpp));
  const auto up = [&](std::size_t i) { return static_cast<unsigned char>(cur[i] - prev[i]); };
  std::uint64_t sums[5] = {0, 0, 0, 0, 0};
  sums[0] = costOf(0, n, [&](std::size_t i) { return cur[i]; });
  // Over the first pixel the left and upper-left bytes are 0: Sub is None, Paeth is Up.
  sums[1] =
      costOf(0, lead, [&](std::size_t i) { return cur[i]; }) + costOf(lead, n, [&](std::size_t i) {
        return static_cast<unsigned char>(cur[i] - cur[i - bpp]);
      });
  if (prev == nullptr) {
    out[0] = sums[1] < sums[0] ? 1 : 0;
    if (out[0] == 0) {
      std::memcpy(out + 1, cur, n);
    } else {
      std::memcpy(out + 1, cur, lead);
      for (std::size_t i = lead; i < n; ++i)
        out[1 + i] = static_cast<unsigned char>(cur[i] - cur[i - bpp]);
    }
    return;
  }
  sums[2] = costOf(0, n, up);
  sums[3] =
      costOf(0, lead,
             [&](std::size_t i) { return static_cast<unsigned char>(cur[i] - (prev[i] >> 1)); }) +
      costOf(lead, n, [&](std::size_t i) {
        return static_cast<unsigned char>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
      });
  sums[4] =
      costOf(0, lead, up) + costOf(lead, n, [&](std::size_t i) {
        return static_cast<unsigned char>(cur[i] - paethOf(cur[i - bpp], prev[i], prev[i - bpp]));
      });
  int best = 0;
  for (int k = 1; k < 5; ++k)
    if (sums[k] < sums[best])
      best = k;
  out[0] = static_cast<unsigned char>(best);
  unsigned char *f = out + 1;
  switch (best) {
  case 0:
    std::memcpy(f, cur, n);
    break;
  case 1:
    std::memcpy(f, cur, lead);
    for (std::size_t i = lead; i < n; ++i)
      f[i] = static_cast<unsigned char>(cur[i] - cur[i - bpp]);
    break;
  case 2:
    for (std::size_t i = 0; i < n; ++i)
      f[i] = static_cast<unsigned char>(cur[i] - prev[i]);
    break;
  case 3:
    for (std::size_t i = 0; i < lead; ++i)
      f[i] = static_cast<unsigned char>(cur[i] - (prev[i] >> 1));
    for (std::size_t i = lead; i < n; ++i)
      f[i] = static_cast<unsigned char>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
    break;
  default:
    for (std::size_t i = 0; i < lead; ++i)
      f[i] = static_cast<unsigned char>(cur[i] - prev[i]);
    for (std::size_t i = lead; i < n; ++i)
      f[i] = static_cast<unsigned char>(cur[i] - paethOf(cur[i - bpp], prev[i], prev[i - bpp]));
    break;
  }
}

/// Deflates `size` filtered bytes as one strip of a stream, on its own (no back-reference reaches
/// the strip before): ending in a sync flush, or in the stream's end when `last`.
bool deflateStrip(const unsigned char *data, std::size_t size, bool last, int level,
                  std::vector<unsigned char> &out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  try {
    out.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
  } catch (const std::bad_alloc &) {
    deflateEnd(&z);
    return false;
  }
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool ok = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return ok;
}

/// The PNG writer: strips of rows (a power of two, at most 1 MiB of filtered data, at
/// least one row) filtered and deflated apart, each starting afresh (its first row filtered without
/// the row above, no back-reference into the strip before), and joined into one zlib stream: every
/// strip but the last ends in a sync flush, the Adler-32 sums are combined. The stream leaves in
/// IDAT chunks of 1 MiB as they fill.
class PngWriter final : public BlockWriter {
public:
  explicit PngWriter(int level) : level_(level) {}
  bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) override;
  bool close(std::string &why) override;
  bool compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                     std::string &why) const override;

private:
  bool putBlock(const EncodedBlock &block, std::string &why) override;
  bool put(const unsigned char *data, std::size_t size, std::string &why);
  bool putChunk(const char type[4], const unsigned char *body, std::size_t size, std::string &why);
  /// The pHYs chunk of a pixel aspect ratio other than 1, and a text chunk for each string
  /// attribute whose name is a PNG keyword (1 to 79 printable Latin-1 characters): tEXt in
  /// Latin-1 when the text is all Latin-1, else iTXt in UTF-8.
  bool putNotes(const ImageMetadata &metadata, std::string &why);
  bool flushIdat(bool all, std::string &why);

  int level_;
  ByteSink *sink_ = nullptr;
  std::uint64_t at_ = 0;
  int width_ = 0, height_ = 0, channels_ = 3, bitDepth_ = 8, bpp_ = 3;
  std::size_t rowBytes_ = 0, filteredRow_ = 0;
  std::vector<unsigned char> idat_; ///< compressed bytes not yet in an IDAT chunk
  // An Adler-32 starts from 1, the checksum of no data.
  uLong adler_ = 1;
};

bool PngWriter::put(const unsigned char *data, std::size_t size, std::string &why) {
  if (!sink_->writeAt(at_, data, size)) {
    why = sink_->why();
    return false;
  }
  at_ += size;
  return true;
}

bool PngWriter::putNotes(const ImageMetadata &metadata, std::string &why) {
  if (metadata.pixelAspect != 1.0 && metadata.pixelAspect > 0.0 && metadata.pixelAspect < 1e4) {
    // Pixels per unit along x and y, no unit: a pixel's width over its height is y over x.
    const std::uint32_t x = 100000;
    const auto y = static_cast<std::uint32_t>(std::lround(metadata.pixelAspect * x));
    unsigned char phys[9];
    for (int k = 0; k < 4; ++k) {
      phys[k] = static_cast<unsigned char>(x >> (24 - 8 * k));
      phys[4 + k] = static_cast<unsigned char>(y >> (24 - 8 * k));
    }
    phys[8] = 0;
    if (!putChunk("pHYs", phys, sizeof phys, why))
      return false;
  }
  for (const ImageMetadata::Attribute &a : metadata.attributes) {
    if (a.type != "string")
      continue;
    const std::string name = a.name == "ImageDescription" ? "Description"
                             : a.name == "Artist"         ? "Author"
                                                          : a.name;
    // Keywords are Latin-1, printable, without leading, trailing or double spaces.
    std::string keyword;
    if (!text::latin1FromUtf8(name, keyword))
      keyword = name; // not UTF-8: bytes taken as Latin-1
    const bool printable = std::all_of(keyword.begin(), keyword.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u >= 32 && u <= 126) || u >= 161;
    });
    if (keyword.empty() || keyword.size() > 79 || !printable || keyword.front() == ' ' ||
        keyword.back() == ' ' || keyword.find("  ") != std::string::npos)
      continue;
    std::vector<unsigned char> body;
    const char *type = "tEXt";
    try {
      // PNG text holds no NUL: one is written as `\0`.
      std::string value;
      for (const char c : a.value)
        value += c == '\0' ? std::string("\\0") : std::string(1, c);
      // tEXt is Latin-1; text beyond it goes into an iTXt chunk as UTF-8 (no compression, no
      // language, no translated keyword); bytes that are not UTF-8 are taken as Latin-1.
      std::string latin1;
      const bool utf8 = text::isUtf8(value);
      if (utf8 && !text::latin1FromUtf8(value, latin1))
        type = "iTXt";
      body.assign(keyword.begin(), keyword.end());
      body.push_back(0);
      if (std::strcmp(type, "iTXt") == 0) {
        body.insert(body.end(), {0, 0, 0, 0}); // flag, method, language and keyword ended
        body.insert(body.end(), value.begin(), value.end());
      } else {
        const std::string &bytes = utf8 ? latin1 : value;
        body.insert(body.end(), bytes.begin(), bytes.end());
      }
    } catch (const std::bad_alloc &) {
      why = "not enough memory to encode the PNG";
      return false;
    }
    if (!putChunk(type, body.data(), body.size(), why))
      return false;
  }
  return true;
}

// Writes length, type, body and CRC. The length counts the body alone, while the CRC covers type
// and body, hence the + 4 that steps over the length. An empty body may be null, as for IEND; it
// is kept away from crc32, which returns its initial value for a null buffer and would lose the
// sum over the type.
bool PngWriter::putChunk(const char type[4], const unsigned char *body, std::size_t size,
                         std::string &why) {
  std::vector<unsigned char> head;
  put32(head, static_cast<std::uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0L, head.data() + 4, 4);
  if (size > 0)
    crc = crc32(crc, body, static_cast<uInt>(size));
  std::vector<unsigned char> tail;
  put32(tail, static_cast<std::uint32_t>(crc));
  return put(head.data(), head.size(), why) && (size == 0 || put(body, size, why)) &&
         put(tail.data(), tail.size(), why);
}

bool PngWriter::open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) {
  const int channels = static_cast<int>(spec.channels.size());
  const int bitDepth = spec.depth == OutputDepth::UInt8    ? 8
                       : spec.depth == OutputDepth::UInt16 ? 16
                                                           : 0;
  if (spec.width <= 0 || spec.height <= 0 || (channels != 1 && channels != 3 && channels != 4) ||
      bitDepth == 0 || spec.width > 0x7FFFFFFF / 8) {
    why = "cannot encode a PNG of this size or layout";
    return false;
  }
  sink_ = &sink;
  at_ = sink.size();
  width_ = spec.width;
  height_ = spec.height;
  channels_ = channels;
  bitDepth_ = bitDepth;
  bpp_ = channels * bitDepth / 8;
  rowBytes_ = static_cast<std::size_t>(width_) * static_cast<std::size_t>(bpp_);
  filteredRow_ = rowBytes_ + 1;
  // Strips of a power of two rows (so that bands of a multiple of 32 rows hold whole strips), of
  // at most kStripBytes of filtered data, at least one row each.
  int stripRows = 1;
  while (stripRows < (1 << 20) &&
         filteredRow_ * static_cast<std::size_t>(stripRows) * 2 <= kStripBytes)
    stripRows *= 2;
  startBlocks(static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_) *
                  static_cast<std::size_t>(bitDepth_ / 8),
              height_, stripRows, spec.threads);
  adler_ = 1;
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const std::uint32_t w = static_cast<std::uint32_t>(width_),
                      h = static_cast<std::uint32_t>(height_);
  const unsigned char ihdr[13] = {static_cast<unsigned char>(w >> 24),
                                  static_cast<unsigned char>(w >> 16),
                                  static_cast<unsigned char>(w >> 8),
                                  static_cast<unsigned char>(w),
                                  static_cast<unsigned char>(h >> 24),
                                  static_cast<unsigned char>(h >> 16),
                                  static_cast<unsigned char>(h >> 8),
                                  static_cast<unsigned char>(h),
                                  static_cast<unsigned char>(bitDepth_),
                                  static_cast<unsigned char>(channels_ == 4   ? 6
                                                             : channels_ == 3 ? 2
                                                                              : 0),
                                  0,
                                  0,
                                  0};
  if (!put(signature, sizeof signature, why) || !putChunk("IHDR", ihdr, sizeof ihdr, why))
    return false;
  if (spec.tag == ImageFileSpec::Tag::Srgb) {
    const unsigned char intent = 0;
    if (!putChunk("sRGB", &intent, 1, why))
      return false;
  } else if (spec.tag == ImageFileSpec::Tag::Linear) {
    const unsigned char gamma[4] = {0, 1, 0x86, 0xA0}; // 100000: gamma 1.0
    if (!putChunk("gAMA", gamma, 4, why))
      return false;
  }
  // H.273 code points where the space has them (the sRGB chunk says all there is of sRGB).
  if (spec.tag != ImageFileSpec::Tag::Srgb && spec.colour.cicp[0] != 0) {
    unsigned char cicp[4];
    for (int i = 0; i < 4; ++i)
      cicp[i] = static_cast<unsigned char>(spec.colour.cicp[static_cast<std::size_t>(i)]);
    if (!putChunk("cICP", cicp, 4, why))
      return false;
  }
  if (!putNotes(spec.metadata, why))
    return false;
  idat_ = {0x78, 0x5E}; // deflate, 32 KiB window, "default" level class (0x785E % 31 == 0)
  return true;
}

bool PngWriter::compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                              std::string &why) const {
  block.y = y;
  block.rows = rows;
  const std::size_t size = filteredRow_ * static_cast<std::size_t>(rows);
  try {
    block.scratch.resize(size);
    block.lines.resize(2 * rowBytes_);
  } catch (const std::bad_alloc &) {
    why = "not enough memory to encode the PNG";
    return false;
  }
  unsigned char *prev = block.lines.data(), *cur = prev + rowBytes_;
  for (int r = 0; r < rows; ++r) {
    rawRow(samples, width_, channels_, bitDepth_, r, cur);
    filterRow(cur, r > 0 ? prev : nullptr, rowBytes_, bpp_,
              block.scratch.data() + filteredRow_ * static_cast<std::size_t>(r));
    std::swap(prev, cur);
  }
  block.check =
      static_cast<std::uint32_t>(adler32(1L, block.scratch.data(), static_cast<uInt>(size)));
  block.length = size;
  if (!deflateStrip(block.scratch.data(), size, y + rows == height_, level_, block.bytes)) {
    why = "compressing the PNG failed (not enough memory?)";
    return false;
  }
  return true;
}

bool PngWriter::putBlock(const EncodedBlock &block, std::string &why) {
  adler_ = adler32_combine(adler_, block.check, static_cast<z_off_t>(block.length));
  try {
    idat_.insert(idat_.end(), block.bytes.begin(), block.bytes.end());
  } catch (const std::bad_alloc &) {
    why = "not enough memory to encode the PNG";
    return false;
  }
  return flushIdat(false, why);
}

bool PngWriter::flushIdat(bool all, std::string &why) {
  std::size_t at = 0;
  // With 2.5 MiB waiting, two full chunks go out and 0.5 MiB stays, unless `all` is set, when it
  // becomes a third chunk.
  while (idat_.size() - at >= kIdatMax || (all && at < idat_.size())) {
    const std::size_t n = std::min(kIdatMax, idat_.size() - at);
    if (!putChunk("IDAT", idat_.data() + at, n, why))
      return false;
    at += n;
  }
  idat_.erase(idat_.begin(), idat_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

bool PngWriter::close(std::string &why) {
  if (!complete()) {
    why = "the PNG was closed before its last row";
    return false;
  }
  put32(idat_, static_cast<std::uint32_t>(adler_));
  return flushIdat(true, why) && putChunk("IEND", nullptr, 0, why);
}

} // namespace

std::unique_ptr<ImageWriter> makePngWriter() { return std::make_unique<PngWriter>(3); }

bool encodePng(const void *samples, int width, int height, int channels, int bitDepth,
               PngColourTag tag, int threads, std::vector<unsigned char> &out, std::string &error,
               int level) {
  ImageFileSpec spec;
  spec.width = width;
  spec.height = height;
  // open looks only at the number of channels, so the names are placeholders. A negative count
  // becomes an empty list, which open refuses.
  spec.channels.assign(channels == 1 ? 1 : static_cast<std::size_t>(std::max(0, channels)), "Y");
  if (channels == 3)
    spec.channels = {"R", "G", "B"};
  // Half stands for any unsupported bit depth, so that open rejects it with its usual message.
  spec.depth = bitDepth == 16  ? OutputDepth::UInt16
               : bitDepth == 8 ? OutputDepth::UInt8
                               : OutputDepth::Half;
  spec.tag = tag == PngColourTag::Srgb     ? ImageFileSpec::Tag::Srgb
             : tag == PngColourTag::Linear ? ImageFileSpec::Tag::Linear
                                           : ImageFileSpec::Tag::None;
  spec.threads = threads;
  PngWriter writer(level);
  MemorySink sink;
  if (!writer.open(spec, sink, error) || !writer.writeRows(samples, height, error) ||
      !writer.close(error))
    return false;
  // The result is swapped in only after close succeeds; on failure out is not touched.
  out.swap(sink.bytes());
  return true;
}

} // namespace imagefile
