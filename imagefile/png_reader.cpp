// SPDX-License-Identifier: Apache-2.0
// PNG through libspng: its image and chunk limits set from the file, rows decoded progressively
// straight into the caller's pixels where the layouts agree.
#include "imagefile/image_reader.h"

#include "text/latin1.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace imagefile {
namespace {

/// Deflate cannot compress by more than 1032:1 (a 258-byte match in one bit and change); image
/// data that would need a higher ratio is missing from the file.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

std::uint32_t be32(const unsigned char *p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::string printable(std::string text) {
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
      c = '?';
  return text;
}

class PngReader final : public ImageReader {
public:
  explicit PngReader(const ByteSource &source) : source_(source) {}
  ~PngReader() override {
    if (ctx_ != nullptr)
      spng_ctx_free(ctx_);
  }
  PngReader(const PngReader &) = delete;
  PngReader &operator=(const PngReader &) = delete;

  bool readInfo(ImageFileInfo &info, std::string &why) override;
  /// The text chunks before the image data and the pHYs chunk into info_.metadata.
  void readNotes();
  bool readPixels(void *pixels, void *alpha, std::string &why) override;

private:
  /// Walks the chunks by their declared lengths: none may run past the end of the file (which
  /// bounds every chunk allocation by the file's size) and they must reach IEND. Sums the IDAT
  /// lengths.
  bool chunksFit(std::string &why);
  static int readStream(spng_ctx *, void *user, void *dst, std::size_t length);

  const ByteSource &source_;
  spng_ctx *ctx_ = nullptr;
  std::uint64_t position_ = 0;
  std::uint64_t idatBytes_ = 0;
  spng_ihdr ihdr_{};
  int format_ = 0;          ///< what spng decodes to
  int decodedChannels_ = 0; ///< samples per pixel spng gives
  int bytesPerSample_ = 1;  ///< 1 or 2
  bool trns_ = false;       ///< whether a tRNS chunk gives the alpha
  ImageFileInfo info_;
};

bool PngReader::chunksFit(std::string &why) {
  const std::uint64_t size = source_.size();
  std::uint64_t at = 8;
  while (at + 8 <= size) {
    unsigned char head[8];
    if (!source_.readAt(at, head, sizeof head))
      return true; // the decoder will report it
    const std::uint64_t length = be32(head);
    if (length > size - at - 8) {
      why = printable("truncated PNG file (chunk \"" +
                      std::string(reinterpret_cast<const char *>(head + 4), 4) + "\" declares " +
                      std::to_string(length) + " bytes, " + std::to_string(size - at - 8) +
                      " remain)");
      return false;
    }
    if (std::memcmp(head + 4, "IDAT", 4) == 0)
      idatBytes_ += length;
    if (std::memcmp(head + 4, "IEND", 4) == 0)
      return true;
    at += 12 + length; // length, type, data, CRC
  }
  why = "truncated PNG file (it ends before its IEND chunk)";
  return false;
}

int PngReader::readStream(spng_ctx *, void *user, void *dst, std::size_t length) {
  auto *self = static_cast<PngReader *>(user);
  if (!self->source_.readAt(self->position_, dst, length))
    return SPNG_IO_EOF;
  self->position_ += length;
  return 0;
}

void PngReader::readNotes() {
  spng_phys phys{};
  if (spng_get_phys(ctx_, &phys) == 0 && phys.ppu_x > 0 && phys.ppu_y > 0)
    info_.metadata.pixelAspect = static_cast<double>(phys.ppu_y) / phys.ppu_x;
  std::uint32_t count = 0;
  if (spng_get_text(ctx_, nullptr, &count) != 0 || count == 0)
    return;
  try {
    std::vector<spng_text> texts(count);
    if (spng_get_text(ctx_, texts.data(), &count) != 0)
      return;
    // A keyword that comes again replaces its text, found by name: many chunks cost in
    // proportion to their number.
    std::unordered_map<std::string, std::size_t> byName;
    std::vector<ImageMetadata::Attribute> &attributes = info_.metadata.attributes;
    for (std::uint32_t i = 0; i < count && i < texts.size(); ++i) {
      // Keywords, tEXt and zTXt are Latin-1, iTXt UTF-8; attributes are kept in UTF-8.
      const std::string keyword = text::utf8FromLatin1(texts[i].keyword);
      std::string name = keyword == "Description" ? "ImageDescription"
                         : keyword == "Author"    ? "Artist"
                                                  : keyword;
      std::string value(texts[i].text, texts[i].length);
      if (texts[i].type != SPNG_ITXT)
        value = text::utf8FromLatin1(value);
      const auto [at, added] = byName.emplace(name, attributes.size());
      if (added)
        attributes.push_back({std::move(name), "string", std::move(value)});
      else
        attributes[at->second].value = std::move(value);
    }
  } catch (const std::bad_alloc &) {
    // The image reads without its text.
  }
}

bool PngReader::readInfo(ImageFileInfo &info, std::string &why) {
  if (!chunksFit(why))
    return false;
  ctx_ = spng_ctx_new(0);
  if (ctx_ == nullptr) {
    why = "not enough memory to read the PNG";
    return false;
  }
  const std::size_t fileSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(source_.size(), SIZE_MAX / 2));
  // No chunk is larger than the file (chunksFit); what spng keeps of the metadata chunks (their
  // parsed forms, a compressed text inflated) is bounded by 64 MiB, or the file's size if more.
  // spng bounds an inflated text by the chunk size limit too, which is therefore as large.
  const std::size_t kept = std::max<std::size_t>(fileSize, std::size_t{64} << 20);
  spng_set_chunk_limits(ctx_, kept, kept);
  spng_set_image_limits(ctx_, 0x7FFFFFFF, 0x7FFFFFFF);
  spng_set_png_stream(ctx_, readStream, this);
  int r = spng_get_ihdr(ctx_, &ihdr_);
  if (r != 0) {
    why = std::string("cannot read as an image: ") + spng_strerror(r);
    return false;
  }
  info_.width = static_cast<int>(ihdr_.width);
  info_.height = static_cast<int>(ihdr_.height);
  const int depth = ihdr_.bit_depth;
  switch (ihdr_.color_type) {
  case SPNG_COLOR_TYPE_GRAYSCALE:
    info_.channels = {"Y"};
    break;
  case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
    info_.channels = {"Y", "A"};
    break;
  case SPNG_COLOR_TYPE_TRUECOLOR:
  case SPNG_COLOR_TYPE_INDEXED:
    info_.channels = {"R", "G", "B"};
    break;
  default:
    info_.channels = {"R", "G", "B", "A"};
    break;
  }
  // The samples each pixel holds in the file: the image data's size depends on them.
  const std::size_t storedChannels =
      ihdr_.color_type == SPNG_COLOR_TYPE_INDEXED ? 1 : info_.channels.size();
  // A tRNS chunk (alpha for palette entries, or one colour that is transparent) is alpha.
  spng_trns trns{};
  trns_ = spng_get_trns(ctx_, &trns) == 0;
  if (trns_ && info_.channels.back() != "A")
    info_.channels.push_back("A");
  const bool grey = info_.channels.size() <= 2;
  info_.readChannels = grey ? 1 : 3;
  info_.alpha = info_.channels.back() == "A";
  const bool sixteen = depth == 16;
  info_.type = sixteen ? image::TexelType::UInt16 : image::TexelType::UInt8;
  bytesPerSample_ = sixteen ? 2 : 1;
  if (trns_ && grey) {
    format_ = sixteen ? SPNG_FMT_GA16 : SPNG_FMT_GA8;
    decodedChannels_ = 2;
  } else if (trns_) {
    format_ = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    decodedChannels_ = 4;
  } else if (ihdr_.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) {
    format_ = SPNG_FMT_PNG; // as stored, 16-bit samples in host order
    decodedChannels_ = 2;
  } else if (ihdr_.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA && sixteen) {
    format_ = SPNG_FMT_RGBA16;
    decodedChannels_ = 4;
  } else if (ihdr_.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
    format_ = SPNG_FMT_RGBA8; // the alpha kept for readPixels to take if asked
    decodedChannels_ = 4;
  } else if (sixteen) {
    format_ = SPNG_FMT_PNG; // grey or RGB as stored, in host order
    decodedChannels_ = info_.readChannels;
  } else {
    format_ = grey ? SPNG_FMT_G8 : SPNG_FMT_RGB8;
    decodedChannels_ = info_.readChannels;
  }
  std::uint32_t gama = 0;
  info_.taggedLinear = spng_get_gama_int(ctx_, &gama) == 0 && gama == 100000;
  readNotes();

  // The image data must be able to hold the image: at least one byte of IDAT per 1032 bytes
  // of samples.
  const std::uint64_t bitsPerPixel = static_cast<std::uint64_t>(depth) * storedChannels;
  const std::uint64_t sampleBytes = static_cast<std::uint64_t>(info_.width) *
                                    static_cast<std::uint64_t>(info_.height) * bitsPerPixel / 8;
  if (idatBytes_ * kDeflateMaxRatio + kDeflateMaxRatio < sampleBytes) {
    info_.tooShort = "truncated PNG file (" + std::to_string(idatBytes_) +
                     " bytes of image data cannot hold " + std::to_string(info_.width) + "x" +
                     std::to_string(info_.height) + " pixels)";
  }
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(info_.width) *
                                 static_cast<std::uint64_t>(decodedChannels_) * bytesPerSample_;
  const bool direct = decodedChannels_ == info_.readChannels;
  if (direct)
    info_.bufferBytes = 0;
  else if (ihdr_.interlace_method != 0)
    info_.bufferBytes = rowBytes * static_cast<std::uint64_t>(info_.height);
  else
    info_.bufferBytes = rowBytes;
  info_.layout = ihdr_.interlace_method != 0 ? "interlaced rows" : "rows";
  info = info_;
  return true;
}

bool PngReader::readPixels(void *pixels, void *alpha, std::string &why) {
  const std::size_t width = static_cast<std::size_t>(info_.width);
  const std::size_t outRow = width * static_cast<std::size_t>(info_.readChannels) * bytesPerSample_;
  const std::size_t decodedRow =
      width * static_cast<std::size_t>(decodedChannels_) * bytesPerSample_;
  const bool direct = decodedChannels_ == info_.readChannels;
  const bool interlaced = ihdr_.interlace_method != 0;
  std::vector<unsigned char> buffer;
  try {
    if (!direct)
      buffer.resize(interlaced ? decodedRow * static_cast<std::size_t>(info_.height) : decodedRow);
  } catch (const std::bad_alloc &) {
    why = "not enough memory to decode the PNG";
    return false;
  }
  auto *out = static_cast<unsigned char *>(pixels);
  int r = spng_decode_image(ctx_, nullptr, 0, format_,
                            SPNG_DECODE_PROGRESSIVE | (trns_ ? SPNG_DECODE_TRNS : 0));
  auto *alphaOut = info_.alpha ? static_cast<unsigned char *>(alpha) : nullptr;
  const std::size_t alphaRow = width * bytesPerSample_;
  // Colour into the texture's row, and the last decoded channel (alpha) into the alpha's.
  const auto compact = [&](const unsigned char *from, std::size_t y) {
    const std::size_t take = static_cast<std::size_t>(info_.readChannels) * bytesPerSample_;
    const std::size_t step = static_cast<std::size_t>(decodedChannels_) * bytesPerSample_;
    unsigned char *to = out + y * outRow;
    for (std::size_t x = 0; x < width; ++x)
      std::memcpy(to + x * take, from + x * step, take);
    if (alphaOut != nullptr)
      for (std::size_t x = 0; x < width; ++x)
        std::memcpy(alphaOut + y * alphaRow + x * bytesPerSample_, from + x * step + take,
                    bytesPerSample_);
  };
  while (r == 0) {
    spng_row_info row{};
    r = spng_get_row_info(ctx_, &row);
    if (r != 0)
      break;
    const std::size_t y = row.row_num;
    unsigned char *target = direct       ? out + y * outRow
                            : interlaced ? buffer.data() + y * decodedRow
                                         : buffer.data();
    r = spng_decode_row(ctx_, target, decodedRow);
    if ((r == 0 || r == SPNG_EOI) && !direct && !interlaced)
      compact(target, y);
  }
  if (r != SPNG_EOI) {
    why = std::string("truncated or corrupt image file (") + spng_strerror(r) + ")";
    return false;
  }
  if (!direct && interlaced)
    for (std::size_t y = 0; y < static_cast<std::size_t>(info_.height); ++y)
      compact(buffer.data() + y * decodedRow, y);
  return true;
}

} // namespace

std::unique_ptr<ImageReader> makePngReader(const ByteSource &source) {
  unsigned char head[8];
  if (!source.readAt(0, head, 8) || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0)
    return nullptr;
  return std::make_unique<PngReader>(source);
}

} // namespace imagefile
