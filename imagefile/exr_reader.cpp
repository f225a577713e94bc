// SPDX-License-Identifier: Apache-2.0
// OpenEXR through its own library (the first part of a multi-part file), on OpenEXR's thread pool.
// Its header is walked first by the declared sizes, which OpenEXR would allocate as it parses,
// then read alone: OpenEXR's input file allocates its tile buffers from the header as it opens,
// so it is opened only to decode, once the caller has accepted the buffers the header implies.
#include "imagefile/image_reader.h"

#include "imagefile/channel_choice.h"
#include "imagefile/exr_attributes.h"
#include "imagefile/exr_thread_pool.h"
#include "imagefile/exr_zip_scanlines.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace imagefile {
namespace {

/// Reads of a ByteSource through a window of its bytes: OpenEXR reads a header a few bytes at a
/// time (strings byte by byte), and a read of the file each time would make a 30 MB attribute
/// take as many system calls. Reads larger than the window go straight to the source.
class SourceWindow {
public:
  explicit SourceWindow(const ByteSource &source) : source_(source) {}

  const ByteSource &source() const { return source_; }

  /// Exactly `n` bytes at `offset`; false when they are not all there.
  bool read(std::uint64_t offset, void *out, std::size_t n) {
    if (n > kBytes / 2)
      return source_.readAt(offset, out, n);
    if (offset < start_ || offset - start_ > filled_ || offset - start_ + n > filled_) {
      start_ = offset;
      filled_ = source_.readSome(offset, buffer_.data(), kBytes);
      if (n > filled_)
        return false;
    }
    std::memcpy(out, buffer_.data() + (offset - start_), n);
    return true;
  }

private:
  static constexpr std::size_t kBytes = std::size_t{64} * 1024;
  const ByteSource &source_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kBytes);
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

/// OpenEXR's input stream over a ByteSource.
class SourceStream final : public Imf::IStream {
public:
  explicit SourceStream(const ByteSource &source) : Imf::IStream("image"), window_(source) {}
  bool read(char c[], int n) override {
    if (n < 0 || !window_.read(position_, c, static_cast<std::size_t>(n)))
      throw std::runtime_error("unexpected end of file");
    position_ += static_cast<std::uint64_t>(n);
    return position_ < window_.source().size();
  }
  std::uint64_t tellg() override { return position_; }
  void seekg(std::uint64_t position) override { position_ = position; }
  void clear() override {}

private:
  SourceWindow window_;
  std::uint64_t position_ = 0;
};

/// Rows of a luminance-chroma image converted at a time.
constexpr int kLumaChromaRows = 16;

std::uint32_t le32(const unsigned char *p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

/// What the walk of the first header found.
struct Layout {
  std::uint64_t tileWidth = 0, tileHeight = 0; ///< 0 for scanline files
  std::uint64_t pixelBytes = 0;                ///< of all channels
};

/// Walks the header attributes (every part's, in a multi-part file): none may declare more bytes
/// than follow it in the file. Takes the first part's tile size and channels.
bool headersFit(const ByteSource &file, Layout &layout, std::string &why) {
  const std::uint64_t size = file.size();
  SourceWindow source(file);
  unsigned char version[4];
  if (size < 8 || !source.read(4, version, 4))
    return true;
  const bool multipart = (version[1] & 0x10) != 0;
  std::uint64_t at = 8;
  const auto readString = [&](std::string &out) {
    out.clear();
    for (int i = 0; i < 256 && at < size; ++i) {
      unsigned char c;
      if (!source.read(at++, &c, 1))
        return false;
      if (c == 0)
        return true;
      out += static_cast<char>(c >= 32 && c <= 126 ? c : '?');
    }
    return false; // over-long or cut off: the library will report it
  };
  bool first = true;
  for (bool firstOfHeader = true;;) {
    std::string name, type;
    if (!readString(name))
      return true;
    if (name.empty()) {
      // The end of a header; in a multi-part file an empty header ends the list.
      if (!multipart || firstOfHeader)
        return true;
      firstOfHeader = true;
      first = false;
      continue;
    }
    firstOfHeader = false;
    unsigned char length[4];
    if (!readString(type) || at + 4 > size || !source.read(at, length, 4))
      return true;
    at += 4;
    const std::uint64_t declared = le32(length);
    if (declared > size - at) {
      why = "truncated or corrupt OpenEXR header (attribute \"" + name + "\" declares " +
            std::to_string(declared) + " bytes, " + std::to_string(size - at) + " remain)";
      return false;
    }
    if (first && name == "tiles" && type == "tiledesc" && declared == 9) {
      unsigned char tiles[8];
      if (source.read(at, tiles, 8)) {
        layout.tileWidth = le32(tiles);
        layout.tileHeight = le32(tiles + 4);
      }
    } else if (first && name == "channels" && type == "chlist") {
      // name\0, pixel type (int), pLinear and 3 reserved bytes, x and y sampling (ints)
      std::uint64_t p = at;
      const std::uint64_t end = at + declared;
      while (p < end) {
        unsigned char c;
        if (!source.read(p, &c, 1) || c == 0)
          break;
        while (p < end && source.read(p, &c, 1) && c != 0)
          ++p;
        ++p;
        unsigned char pixelType[4];
        if (p + 16 > end || !source.read(p, pixelType, 4))
          break;
        layout.pixelBytes += le32(pixelType) == 1 ? 2 : 4;
        p += 16;
      }
    }
    at += declared;
  }
}

/// The least bytes a file can take that holds the first part `header` declares, which ends at
/// `headerEnd`: each block of rows or tile has its entry in the offset table and a header of its
/// own, and its pixels compressed by at most what the compression can do (deflate 1032:1 and a
/// little more for PXR24's 24-bit floats, run lengths 64:1, B44 under 11:1; PIZ is taken as
/// deflate, DWA at a million to one).
std::uint64_t leastExrBytes(const Imf::Header &header, std::uint64_t headerEnd, bool multipart) {
  const Imath::Box2i &window = header.dataWindow();
  const std::uint64_t w = static_cast<std::uint64_t>(std::int64_t{window.max.x} - window.min.x + 1);
  const std::uint64_t h = static_cast<std::uint64_t>(std::int64_t{window.max.y} - window.min.y + 1);
  std::uint64_t raw = 0;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
    const std::uint64_t xs = std::max(1, c.channel().xSampling);
    const std::uint64_t ys = std::max(1, c.channel().ySampling);
    raw += (w / xs) * (h / ys) * (c.channel().type == Imf::HALF ? 2 : 4);
  }
  std::uint64_t ratio = 0; // 0: no bound known
  std::uint64_t rowsPerChunk = 1;
  switch (header.compression()) {
  case Imf::NO_COMPRESSION:
    ratio = 1;
    break;
  case Imf::RLE_COMPRESSION:
    ratio = 64;
    break;
  case Imf::ZIPS_COMPRESSION:
    ratio = 1032;
    break;
  case Imf::ZIP_COMPRESSION:
    ratio = 1032;
    rowsPerChunk = 16;
    break;
  case Imf::PXR24_COMPRESSION:
    ratio = 1400;
    rowsPerChunk = 16;
    break;
  case Imf::PIZ_COMPRESSION:
    ratio = 1032;
    rowsPerChunk = 32;
    break;
  case Imf::B44_COMPRESSION:
  case Imf::B44A_COMPRESSION:
    ratio = 11;
    rowsPerChunk = 32;
    break;
  case Imf::DWAA_COMPRESSION:
    ratio = std::uint64_t{1} << 20;
    rowsPerChunk = 32;
    break;
  case Imf::DWAB_COMPRESSION:
    ratio = std::uint64_t{1} << 20;
    rowsPerChunk = 256;
    break;
  default:
    break;
  }
  std::uint64_t chunks = (h + rowsPerChunk - 1) / rowsPerChunk;
  std::uint64_t chunkHeader = 8; // y, size
  if (header.hasTileDescription()) {
    const Imf::TileDescription &tiles = header.tileDescription();
    const std::uint64_t tw = std::max(1u, tiles.xSize), th = std::max(1u, tiles.ySize);
    chunks = ((w + tw - 1) / tw) * ((h + th - 1) / th);
    chunkHeader = 20; // x, y, level x, level y, size
  }
  if (multipart)
    chunkHeader += 4; // the part's number
  return headerEnd + chunks * (8 + chunkHeader) + (ratio == 0 ? 0 : raw / ratio);
}

/// The first line of an OpenEXR message, without its "Cannot read image file "image". " opening
/// (the file is named by the caller).
std::string firstLine(const char *what) {
  std::string line(what != nullptr ? what : "");
  line = line.substr(0, line.find('\n'));
  const std::string opening = "Cannot read image file \"image\". ";
  if (line.rfind(opening, 0) == 0)
    line.erase(0, opening.size());
  return line.empty() ? std::string("the reader gave no reason") : line;
}

class ExrReader final : public ImageReader {
public:
  explicit ExrReader(const ByteSource &source) : source_(source), stream_(source) {}

  bool readInfo(ImageFileInfo &info, std::string &why) override;
  bool readPixels(void *pixels, void *alpha, std::string &why) override;

private:
  bool readLumaChroma(void *pixels, void *alpha);

  const ByteSource &source_;
  SourceStream stream_;
  Imf::Header header_;
  std::vector<std::string> selected_; ///< the colour channels chosen
  std::string alphaName_;             ///< the alpha channel chosen, or ""
  bool lumaChroma_ = false;
  int version_ = 0;             ///< the file's version field
  std::uint64_t headerEnd_ = 0; ///< where the (first) header ends
  ImageFileInfo info_;
};

bool ExrReader::readInfo(ImageFileInfo &info, std::string &why) {
  Layout layout;
  if (!headersFit(source_, layout, why))
    return false;
  // The tile size bounds the reader's buffers, and OpenEXR takes it as declared: checked here,
  // before the library allocates them.
  const std::uint64_t tileBytes = layout.tileWidth * layout.tileHeight * layout.pixelBytes;
  if (layout.tileWidth > 0 && tileBytes / std::max<std::uint64_t>(1, layout.tileWidth) !=
                                  layout.tileHeight * layout.pixelBytes) {
    why = "corrupt OpenEXR header (tiles of " + std::to_string(layout.tileWidth) + "x" +
          std::to_string(layout.tileHeight) + " pixels)";
    return false;
  }
  try {
    // The magic number and version, then the (first) header alone.
    unsigned char head[8];
    if (!source_.readAt(0, head, 8)) {
      why = "truncated or corrupt OpenEXR header (no version field)";
      return false;
    }
    int version = static_cast<int>(le32(head + 4));
    stream_.seekg(8);
    header_.readFrom(stream_, version);
    header_.sanityCheck(Imf::isTiled(version), Imf::isMultiPart(version));
    version_ = version;
    headerEnd_ = stream_.tellg();
    const Imf::Header &header = header_;
    const Imath::Box2i window = header.dataWindow();
    const std::int64_t w = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t h = std::int64_t{window.max.y} - window.min.y + 1;
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
      why = "unsupported image layout (data window of " + std::to_string(w) + "x" +
            std::to_string(h) + " pixels)";
      return false;
    }
    info_.width = static_cast<int>(w);
    info_.height = static_cast<int>(h);
    const Imf::ChannelList &channels = header.channels();
    for (auto c = channels.begin(); c != channels.end(); ++c)
      info_.channels.emplace_back(c.name());
    if (info_.channels.empty()) {
      why = "unsupported image layout (no channels)";
      return false;
    }
    ChannelChoice choice;
    if (!chooseChannels(info_.channels, layer(), choice, why))
      return false;
    lumaChroma_ = choice.lumaChroma;
    selected_ = choice.colour;
    alphaName_ = choice.alpha;
    bool allHalf = true;
    for (const std::string &name : selected_) {
      const Imf::Channel &c = *channels.findChannel(name);
      // OpenEXR's RGBA interface reconstructs subsampled chroma; any other channel must be whole.
      if ((c.xSampling != 1 || c.ySampling != 1) && !(lumaChroma_ && name != selected_[0])) {
        why = "unsupported image layout (channel \"" + name + "\" is subsampled)";
        return false;
      }
      allHalf = allHalf && c.type == Imf::HALF;
    }
    if (lumaChroma_) {
      // The RGBA interface finds them by their exact names, and gives half RGBA.
      const std::string prefix = layer().empty() ? std::string() : layer() + ".";
      if (selected_ != std::vector<std::string>{prefix + "Y", prefix + "RY", prefix + "BY"}) {
        why = "unsupported image layout (luminance and chroma channels named " + selected_[0] +
              ", " + selected_[1] + ", " + selected_[2] + ")";
        return false;
      }
      allHalf = true;
    }
    info_.readChannels = lumaChroma_ ? 3 : static_cast<int>(selected_.size());
    if (!alphaName_.empty()) {
      const Imf::Channel &a = *channels.findChannel(alphaName_);
      info_.alpha = a.xSampling == 1 && a.ySampling == 1;
      if (!info_.alpha)
        alphaName_.clear();
      allHalf = allHalf && (lumaChroma_ || a.type == Imf::HALF);
    }
    info_.alphaPremultiplied = true;
    info_.type = allHalf ? image::TexelType::Half : image::TexelType::Float;
    info_.floatingPoint = true;
    info_.taggedLinear = true;
    info_.metadata = exrMetadata(header);
    info_.namedColourSpace = exrColourSpace(header);
    const Imath::Box2i display = header.displayWindow();
    const std::int64_t fw = std::int64_t{display.max.x} - display.min.x + 1;
    const std::int64_t fh = std::int64_t{display.max.y} - display.min.y + 1;
    const std::int64_t fx = std::int64_t{display.min.x} - window.min.x;
    const std::int64_t fy = std::int64_t{display.min.y} - window.min.y;
    if (fw <= 0 || fh <= 0 || fw > 0x7FFFFFFF || fh > 0x7FFFFFFF || fx < -0x7FFFFFFF ||
        fx > 0x7FFFFFFF || fy < -0x7FFFFFFF || fy > 0x7FFFFFFF) {
      why = "unsupported image layout (display window of " + std::to_string(fw) + "x" +
            std::to_string(fh) + " pixels)";
      return false;
    }
    info_.displayX = static_cast<int>(fx);
    info_.dataX = window.min.x;
    info_.dataY = window.min.y;
    info_.displayY = static_cast<int>(fy);
    info_.displayWidth = static_cast<int>(fw);
    info_.displayHeight = static_cast<int>(fh);
    const std::uint64_t least =
        leastExrBytes(header, stream_.tellg(), Imf::isMultiPart(version) != 0);
    if (least > source_.size())
      info_.tooShort = "truncated OpenEXR file (its " + std::to_string(w) + "x" +
                       std::to_string(h) + " pixels take at least " + std::to_string(least) +
                       " bytes, the file has " + std::to_string(source_.size()) + ")";
    if (layout.tileWidth > 0) {
      // A row of tiles cached for the scanline interface, and a compressed and uncompressed tile
      // per thread.
      const std::uint64_t across =
          (static_cast<std::uint64_t>(w) + layout.tileWidth - 1) / layout.tileWidth;
      info_.bufferBytes =
          across * tileBytes + 2 * static_cast<std::uint64_t>(exrThreadPool()) * tileBytes;
      info_.layout = "tiles of " + std::to_string(layout.tileWidth) + "x" +
                     std::to_string(layout.tileHeight) + " pixels";
    } else {
      info_.bufferBytes = 0;
      info_.layout = "scanlines";
    }
    if (lumaChroma_)
      info_.bufferBytes += static_cast<std::uint64_t>(w) * kLumaChromaRows * sizeof(Imf::Rgba);
  } catch (const std::bad_alloc &) {
    why = "not enough memory to read the OpenEXR header";
    return false;
  } catch (const std::exception &e) {
    why = "cannot read as an image: " + firstLine(e.what());
    return false;
  }
  info = info_;
  return true;
}

/// Luminance-chroma images through OpenEXR's RGBA interface, as it converts them to RGB (with the
/// file's chromaticities, chroma reconstructed), a band of rows at a time into half RGB.
bool ExrReader::readLumaChroma(void *pixels, void *alpha) {
  stream_.seekg(0);
  Imf::RgbaInputFile file(stream_, layer(), exrThreadPool());
  const Imath::Box2i window = file.dataWindow();
  const std::size_t width = static_cast<std::size_t>(info_.width);
  std::vector<Imf::Rgba> band(width * kLumaChromaRows);
  auto *rgb = static_cast<std::uint16_t *>(pixels);
  auto *a = static_cast<std::uint16_t *>(alpha);
  for (int y0 = window.min.y; y0 <= window.max.y; y0 += kLumaChromaRows) {
    const int y1 = std::min(window.max.y, y0 + kLumaChromaRows - 1);
    // OpenEXR addresses pixel (x, y) at base + x + y * width.
    const std::ptrdiff_t origin =
        -static_cast<std::ptrdiff_t>(window.min.x) -
        static_cast<std::ptrdiff_t>(y0) * static_cast<std::ptrdiff_t>(width);
    file.setFrameBuffer(band.data() + origin, 1, width);
    file.readPixels(y0, y1);
    const std::size_t first = static_cast<std::size_t>(y0 - window.min.y) * width;
    const std::size_t count = static_cast<std::size_t>(y1 - y0 + 1) * width;
    for (std::size_t i = 0; i < count; ++i) {
      rgb[3 * (first + i)] = band[i].r.bits();
      rgb[3 * (first + i) + 1] = band[i].g.bits();
      rgb[3 * (first + i) + 2] = band[i].b.bits();
      if (a != nullptr)
        a[first + i] = band[i].a.bits();
    }
  }
  return true;
}

bool ExrReader::readPixels(void *pixels, void *alpha, std::string &why) {
  try {
    if (lumaChroma_)
      return readLumaChroma(pixels, info_.alpha ? alpha : nullptr);
    const Imf::PixelType type = info_.type == image::TexelType::Half ? Imf::HALF : Imf::FLOAT;
    const std::size_t sample = info_.type == image::TexelType::Half ? 2 : 4;
    const std::size_t xStride = sample * selected_.size();
    const std::size_t yStride = xStride * static_cast<std::size_t>(info_.width);
    std::vector<ChannelTarget> targets;
    for (std::size_t c = 0; c < selected_.size(); ++c)
      targets.push_back(
          {selected_[c], static_cast<unsigned char *>(pixels) + c * sample, xStride, yStride});
    if (alpha != nullptr && info_.alpha)
      targets.push_back({alphaName_, static_cast<unsigned char *>(alpha), sample,
                         sample * static_cast<std::size_t>(info_.width)});
    // Zip-compressed scanlines (plates, mostly) are inflated here; any other file, or one whose
    // blocks are not as its header says, is read by OpenEXR, which reports what is wrong.
    if (decodeZipScanlines(source_, header_, version_, headerEnd_, targets, type))
      return true;
    stream_.seekg(0);
    Imf::InputFile file(stream_, exrThreadPool());
    const Imath::Box2i window = file.header().dataWindow();
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < selected_.size(); ++c)
      frame.insert(selected_[c], Imf::Slice::Make(type, static_cast<char *>(pixels) + c * sample,
                                                  window, xStride, yStride));
    if (alpha != nullptr && info_.alpha)
      frame.insert(alphaName_, Imf::Slice::Make(type, alpha, window, sample,
                                                sample * static_cast<std::size_t>(info_.width)));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
  } catch (const std::bad_alloc &) {
    why = "not enough memory to decode the OpenEXR image";
    return false;
  } catch (const std::exception &e) {
    why = "truncated or corrupt image file (" + firstLine(e.what()) + ")";
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<ImageReader> makeExrReader(const ByteSource &source) {
  unsigned char head[4];
  if (!source.readAt(0, head, 4) || std::memcmp(head, "\x76\x2f\x31\x01", 4) != 0)
    return nullptr;
  return std::make_unique<ExrReader>(source);
}

} // namespace imagefile
