// SPDX-License-Identifier: Apache-2.0
#include "imagefile/exr_zip_scanlines.h"

#include "AllocationCounter.h"

#include "imagefile/texture_file.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using imagefile::ByteSource;
using imagefile::ChannelTarget;
using imagefile::decodeZipScanlines;

namespace {

/// What a test file holds: its data window, compression, line order, channels (all of one type
/// but `extra`, which is FLOAT) and values.
struct FileCase {
  const char *what;
  Imf::Compression compression;
  Imf::PixelType type;
  // minX and minY are the data window's first column and row, and may be negative.
  int width, height, minX, minY;
  std::vector<std::string> channels;
  bool noise; ///< random bits, which deflate cannot shrink (blocks stored raw)
  Imf::LineOrder order = Imf::INCREASING_Y;
  std::string extra; ///< a FLOAT channel besides, or ""
  int xSampling = 1; ///< of the extra channel
  bool tiled = false;
};

std::size_t bytesOf(Imf::PixelType type) { return type == Imf::HALF ? 2 : 4; }

/// The values of channel `c`: smooth ramps or noise, the bits of valid halves or floats.
std::vector<unsigned char> channelValues(const FileCase &f, Imf::PixelType type, std::size_t c) {
  const std::size_t n = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
  std::vector<unsigned char> bytes(n * bytesOf(type));
  // Seeded by the channel's index, so noise differs between channels yet comes out the same each
  // time the file is made.
  std::mt19937 random(static_cast<unsigned>(c) + 11u);
  for (std::size_t i = 0; i < n; ++i) {
    if (type == Imf::HALF) {
      // The mask clears the sign and the lowest exponent bit, so the exponent is never all ones
      // and no infinity or NaN arises. The ramp stays within 0x3000 to 0x33FF, halves from 0.125
      // to just under 0.25.
      const std::uint16_t v = f.noise ? static_cast<std::uint16_t>(random() & 0x7BFFu)
                                      : static_cast<std::uint16_t>(0x3000u + (i * 7 + c) % 1024);
      std::memcpy(&bytes[2 * i], &v, 2);
    } else {
      const float v = f.noise ? static_cast<float>(random()) / 4e9f
                              : static_cast<float>(i % 97) / 97.0f + static_cast<float>(c);
      std::memcpy(&bytes[4 * i], &v, 4);
    }
  }
  return bytes;
}

Imf::Header headerOf(const FileCase &f) {
  // The window's max corner is inclusive, hence the - 1: 40 rows from -21 end at row 18.
  const Imath::Box2i window(Imath::V2i(f.minX, f.minY),
                            Imath::V2i(f.minX + f.width - 1, f.minY + f.height - 1));
  Imf::Header header(window, window);
  header.compression() = f.compression;
  header.lineOrder() = f.order;
  for (const std::string &name : f.channels)
    header.channels().insert(name, Imf::Channel(f.type));
  if (!f.extra.empty())
    header.channels().insert(f.extra, Imf::Channel(Imf::FLOAT, f.xSampling, 1));
  if (f.tiled)
    header.setTileDescription(Imf::TileDescription(16, 16));
  return header;
}

/// The file's bytes, written by OpenEXR.
std::string fileBytes(const FileCase &f) {
  const Imf::Header header = headerOf(f);
  std::vector<std::vector<unsigned char>> values;
  Imf::FrameBuffer frame;
  // Makes the channel's values and a slice over them. The slice keeps a pointer into the inner
  // vector's storage, which stays in place when `values` grows, since the inner vectors are moved.
  // The base is shifted back by the window's corner: for halves 23 wide from (-7, -21) it is the
  // data plus 14 + 966 bytes, which the corner pixel's coordinates take away again.
  const auto insert = [&](const std::string &name, Imf::PixelType type, int xSampling) {
    values.push_back(channelValues(f, type, values.size()));
    const std::size_t size = bytesOf(type);
    // OpenEXR addresses pixel (x, y) at base + x * xStride + y * yStride.
    char *base = reinterpret_cast<char *>(values.back().data()) -
                 static_cast<std::ptrdiff_t>(f.minX) * static_cast<std::ptrdiff_t>(size) -
                 static_cast<std::ptrdiff_t>(f.minY) * static_cast<std::ptrdiff_t>(size) * f.width;
    frame.insert(
        name, Imf::Slice(type, base, size, size * static_cast<std::size_t>(f.width), xSampling, 1));
  };
  for (const std::string &name : f.channels)
    insert(name, f.type, 1);
  if (!f.extra.empty())
    insert(f.extra, Imf::FLOAT, f.xSampling);
  Imf::StdOSStream stream;
  // The file objects live in inner scopes because their destructors complete the offset table; the
  // stream's bytes are whole only after that.
  if (f.tiled) {
    Imf::TiledOutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::OutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writePixels(f.height);
  }
  return stream.str();
}

/// A file's bytes, its header and where the header ends.
struct Parsed {
  int version = 0;
  Imf::Header header;
  std::uint64_t headerEnd = 0;
};

Parsed parse(const std::string &bytes) {
  Parsed p;
  std::uint32_t version = 0;
  // The version field is the second four bytes, after the magic number; the decoder reads its
  // flags for tiles, multiple parts and non-image data.
  std::memcpy(&version, bytes.data() + 4, 4);
  p.version = static_cast<int>(version);
  Imf::StdISStream stream;
  stream.str(bytes);
  // The header proper starts after those eight bytes. Once it is read the stream stands at the
  // offset table, which is the position decodeZipScanlines needs.
  stream.seekg(8);
  p.header.readFrom(stream, p.version);
  p.headerEnd = stream.tellg();
  return p;
}

/// Channels `names` of the file, of `type`, into one interleaved buffer: targets for it.
std::vector<ChannelTarget> targetsInto(std::vector<unsigned char> &buffer, const FileCase &f,
                                       const std::vector<std::string> &names, Imf::PixelType type) {
  const std::size_t size = bytesOf(type), pixel = size * names.size();
  // Sizes the buffer before pointers into it are taken, so it must not be resized while the
  // targets are in use. Both readers start from the same fill, so a value that only one of them
  // writes shows as a difference unless it happens to equal the fill.
  buffer.assign(pixel * static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height),
                0xA5);
  std::vector<ChannelTarget> targets;
  // For half R, G, B at width 67, G starts at byte 2, its values are 6 bytes apart and its rows
  // 402.
  for (std::size_t c = 0; c < names.size(); ++c)
    targets.push_back(
        {names[c], buffer.data() + c * size, pixel, pixel * static_cast<std::size_t>(f.width)});
  return targets;
}

/// The same channels as OpenEXR's reader gives them.
std::vector<unsigned char> openExrValues(const std::string &bytes, const FileCase &f,
                                         const std::vector<std::string> &names,
                                         Imf::PixelType type) {
  std::vector<unsigned char> buffer;
  const std::vector<ChannelTarget> targets = targetsInto(buffer, f, names, type);
  Imf::StdISStream stream;
  stream.str(bytes);
  Imf::InputFile file(stream);
  Imf::FrameBuffer frame;
  // Targets count pixels from the data window's corner while OpenEXR uses absolute coordinates, so
  // each base is moved back by minX values and minY rows.
  for (const ChannelTarget &t : targets)
    frame.insert(t.name, Imf::Slice(type,
                                    reinterpret_cast<char *>(t.base) -
                                        static_cast<std::ptrdiff_t>(f.minX) *
                                            static_cast<std::ptrdiff_t>(t.xStride) -
                                        static_cast<std::ptrdiff_t>(f.minY) *
                                            static_cast<std::ptrdiff_t>(t.yStride),
                                    t.xStride, t.yStride));
  file.setFrameBuffer(frame);
  file.readPixels(f.minY, f.minY + f.height - 1);
  return buffer;
}

// Not the order of the file, which sorts channels by name (B, G, R), so the decoder has to match
// them by name to fill the buffer rightly.
const std::vector<std::string> kRgb = {"R", "G", "B"};

} // namespace

TEST(ExrZipScanlines, DecodeTheValuesOpenExrsReaderGives) {
  // The heights vary the last block: 45 rows in blocks of 16 end with one of 13, 33 and 17 rows
  // with a single line. The window from y -21 with 40 rows has blocks starting at -21, -5 and 11,
  // the last of 8 lines. Bottom-up files store their blocks in reverse, so the offset table has to
  // be followed.
  const FileCase cases[] = {
      {"zip, half RGB", Imf::ZIP_COMPRESSION, Imf::HALF, 67, 45, 0, 0, kRgb, false,
       Imf::INCREASING_Y, "", 1, false},
      {"zips, half RGB", Imf::ZIPS_COMPRESSION, Imf::HALF, 67, 45, 0, 0, kRgb, false,
       Imf::INCREASING_Y, "", 1, false},
      {"zip, float RGB", Imf::ZIP_COMPRESSION, Imf::FLOAT, 31, 33, 0, 0, kRgb, false,
       Imf::INCREASING_Y, "", 1, false},
      {"zip, noise: blocks stored raw", Imf::ZIP_COMPRESSION, Imf::HALF, 40, 35, 0, 0, kRgb, true,
       Imf::INCREASING_Y, "", 1, false},
      {"zips, float noise", Imf::ZIPS_COMPRESSION, Imf::FLOAT, 9, 5, 0, 0, kRgb, true,
       Imf::INCREASING_Y, "", 1, false},
      {"one row", Imf::ZIP_COMPRESSION, Imf::HALF, 50, 1, 0, 0, kRgb, false, Imf::INCREASING_Y, "",
       1, false},
      {"16 rows, one block", Imf::ZIP_COMPRESSION, Imf::HALF, 20, 16, 0, 0, kRgb, false,
       Imf::INCREASING_Y, "", 1, false},
      {"17 rows, a block of one", Imf::ZIP_COMPRESSION, Imf::HALF, 20, 17, 0, 0, kRgb, false,
       Imf::INCREASING_Y, "", 1, false},
      {"a data window off the origin", Imf::ZIP_COMPRESSION, Imf::HALF, 23, 40, -7, -21, kRgb,
       false, Imf::INCREASING_Y, "", 1, false},
      {"lines written bottom up", Imf::ZIP_COMPRESSION, Imf::HALF, 23, 40, 3, 5, kRgb, false,
       Imf::DECREASING_Y, "", 1, false},
      {"grey",
       Imf::ZIP_COMPRESSION,
       Imf::HALF,
       30,
       20,
       0,
       0,
       {"Y"},
       false,
       Imf::INCREASING_Y,
       "",
       1,
       false},
      {"a layer beside, float among halves",
       Imf::ZIP_COMPRESSION,
       Imf::HALF,
       30,
       20,
       0,
       0,
       {"A", "B", "G", "R", "beauty.R"},
       false,
       Imf::INCREASING_Y,
       "depth.Z"},
  };
  for (const FileCase &f : cases) {
    const std::string bytes = fileBytes(f);
    const Parsed p = parse(bytes);
    const ByteSource source =
        ByteSource::memory(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    // The file with a layer is asked for four of its six channels. The decoder must step over
    // beauty.R and depth.Z by their own sizes, 2 and 4 bytes a value, or the channels after them
    // would be read from the wrong place.
    const std::vector<std::string> names =
        f.channels.size() > 3 ? std::vector<std::string>{"R", "G", "B", "A"} : f.channels;
    std::vector<unsigned char> ours;
    const std::vector<ChannelTarget> targets = targetsInto(ours, f, names, f.type);
    // Stops the test on a refusal, as the targets may then be only partly written and comparing
    // them would mean nothing.
    ASSERT_TRUE(decodeZipScanlines(source, p.header, p.version, p.headerEnd, targets, f.type))
        << f.what;
    EXPECT_TRUE(ours == openExrValues(bytes, f, names, f.type)) << f.what;
  }
}

TEST(ExrZipScanlines, OtherFilesAndBlocksNotAsTheHeaderSaysAreLeftToOpenExr) {
  const FileCase plain{"",    Imf::ZIP_COMPRESSION, Imf::HALF, 40, 40,   0, 0, kRgb,
                       false, Imf::INCREASING_Y,    "",        1,  false};
  // True when the decoder refuses the file. The buffer only gives it somewhere to write; what a
  // failed attempt leaves there is not looked at.
  const auto declined = [](const FileCase &f, const std::string &bytes,
                           const std::vector<std::string> &names, Imf::PixelType type) {
    const Parsed p = parse(bytes);
    const ByteSource source =
        ByteSource::memory(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    std::vector<unsigned char> buffer;
    return !decodeZipScanlines(source, p.header, p.version, p.headerEnd,
                               targetsInto(buffer, f, names, type), type);
  };
  struct Case {
    const char *what;
    FileCase file;
    std::vector<std::string> names;
    Imf::PixelType type;
  };
  FileCase piz = plain, tiled = plain, subsampled = plain;
  piz.compression = Imf::PIZ_COMPRESSION;
  tiled.tiled = true;
  // Z is not among the channels asked for: the decoder checks the sampling of every channel in the
  // file, since a subsampled one would upset the line size it computes.
  subsampled.extra = "Z";
  subsampled.xSampling = 2;
  // These are refused from the header and version alone, before a block is read. In the last case
  // only two of the three targets are found among the file's channels.
  const Case files[] = {
      {"another compression", piz, kRgb, Imf::HALF},
      {"tiles", tiled, kRgb, Imf::HALF},
      {"a subsampled channel", subsampled, kRgb, Imf::HALF},
      {"values of another type", plain, kRgb, Imf::FLOAT},
      {"a channel the file has not", plain, {"R", "G", "Q"}, Imf::HALF},
  };
  for (const Case &c : files)
    EXPECT_TRUE(declined(c.file, fileBytes(c.file), c.names, c.type)) << c.what;

  // Damaged blocks: the file's bytes changed after its header and offset table.
  const std::string good = fileBytes(plain);
  const Parsed p = parse(good);
  // The first entry of the offset table, which is the position of block 0: its y at +0, its packed
  // size at +4 and its packed bytes from +8.
  std::uint64_t first = 0;
  std::memcpy(&first, good.data() + p.headerEnd, 8);
  const auto changed = [&](std::size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // Each change meets a different check. Block 0 should start at y 0, not 5. 0x7F as the size's
  // top byte far exceeds the block's 3840 raw bytes (16 lines of 240). The XOR is sure to alter
  // its byte, and a zlib stream ends with a checksum of the raw bytes. 0x40 in byte 6 of the table
  // entry adds 2^54 to the offset, beyond the end of the file. Losing 10 bytes cuts the last block
  // short.
  const struct {
    const char *what;
    std::string bytes;
  } damaged[] = {
      {"a block's y", changed(first, 5)},
      {"a block's size over its lines' bytes", changed(first + 7, 0x7F)},
      {"a block's deflate data", changed(first + 20, static_cast<char>(good[first + 20] ^ 0x55))},
      {"the offset table", changed(p.headerEnd + 6, 0x40)},
      {"truncated", good.substr(0, good.size() - 10)},
  };
  for (const auto &d : damaged)
    EXPECT_TRUE(declined(plain, d.bytes, kRgb, Imf::HALF)) << d.what;

  // And the reader then goes to OpenEXR: a damaged file is refused, whole files read.
  image::Texture texture;
  std::string error;
  // The file with altered deflate data, whose header and offset table are still whole.
  const std::string &bad = damaged[2].bytes;
  EXPECT_FALSE(imagefile::decodeTexture(reinterpret_cast<const unsigned char *>(bad.data()),
                                        bad.size(), image::TextureColorspace::Linear, texture,
                                        error, "bad.exr"));
  EXPECT_NE(error.find("bad.exr: truncated or corrupt image file"), std::string::npos) << error;
  // The zip decoder declines PIZ, so success here shows that the fallback reads the file.
  const std::string pizBytes = fileBytes(piz);
  EXPECT_TRUE(imagefile::decodeTexture(reinterpret_cast<const unsigned char *>(pizBytes.data()),
                                       pizBytes.size(), image::TextureColorspace::Linear, texture,
                                       error, "piz.exr"))
      << error;
}

TEST(ExrZipScanlines, AFileAfterOneThatRanOutOfMemoryIsDecodedWhole) {
  // One block of 40x16 half RGB (3840 bytes), decoded on the calling thread, whose buffers stay
  // for its next file: the second buffer's allocation fails, then the same file is decoded again.
  const FileCase f{"one block", Imf::ZIP_COMPRESSION, Imf::HALF, 40, 16,   0, 0, kRgb,
                   false,       Imf::INCREASING_Y,    "",        1,  false};
  const std::string bytes = fileBytes(f);
  const Parsed p = parse(bytes);
  const ByteSource source =
      ByteSource::memory(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  std::vector<unsigned char> failed, ours;
  const std::vector<ChannelTarget> failedTargets = targetsInto(failed, f, kRgb, f.type);
  const std::vector<ChannelTarget> targets = targetsInto(ours, f, kRgb, f.type);
  // Both start as the opposite of what is expected, so a result that was never set fails the test.
  bool failedDecoded = true, decoded = false;
  // On a thread of its own, whose buffers no file has grown yet.
  std::thread([&] {
    // 3840 bytes, the block size that each of the worker's three buffers is grown to.
    failAllocationsFrom(std::size_t{40} * 16 * 3 * 2, 1);
    failedDecoded =
        decodeZipScanlines(source, p.header, p.version, p.headerEnd, failedTargets, f.type);
    failAllocationsFrom(0);
    // Must run on the same thread as the first attempt, whose kept worker now has a full packed
    // buffer but delta and raw still empty. The decoder checks each buffer's size separately;
    // judging by the first alone, it would inflate into a buffer that was never grown.
    decoded = decodeZipScanlines(source, p.header, p.version, p.headerEnd, targets, f.type);
  }).join();
  // Shows that the allocation failure did reach the decoder; without it the second decode would
  // prove nothing about recovery.
  EXPECT_FALSE(failedDecoded);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(ours == openExrValues(bytes, f, kRgb, f.type));
}
