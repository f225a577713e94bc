/*
 * Tests reading, quantising and writing PNG images against files built independently with libpng.
 * randomFixture makes random samples together with the image they must decode to, writeFixture
 * stores them, and expectSameImage compares the decoder's result exactly. The rejection tests cut
 * or damage the bytes of a good sample and check for a one-line message and silence on stderr. The
 * write tests look at the target, its folder and the pending temporary path after success and
 * after failure. Each test works in its own TempDir.
 */
#include "render/png_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using render::Image;

namespace {

/// A fresh directory under the system temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "radialwarp_png_test.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_ can
    // be taken from pattern only afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overloads keep a filesystem error from being thrown out of the destructor,
    // which would end the whole test program.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  // A copy would own the same directory and remove it while the other object still uses it.
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string file(const std::string &name) const { return (path_ / name).string(); }
  const fs::path &path() const { return path_; }

  /// Names of the entries directly inside `dir`, sorted.
  static std::vector<std::string> entries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets callers compare two listings with ==.
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  fs::path path_;
};

// A file that cannot be opened gives an empty vector instead of an error, so callers that depend
// on the content check for that.
std::vector<unsigned char> readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string &path, const std::vector<unsigned char> &bytes) {
  // trunc discards earlier content, so a shorter file written over a longer one leaves no tail
  // behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

/// What a fixture PNG holds: IHDR fields, packed rows and optional PLTE/tRNS chunks.
struct Fixture {
  int width = 0, height = 0, bitDepth = 8, colorType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  // One entry per image row, from the top, without the filter byte that PNG stores before each
  // row; libpng adds that itself.
  std::vector<std::vector<unsigned char>> rows;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha; // tRNS for palette images
  bool hasTrnsColour = false;         // tRNS for grey / RGB images
  png_color_16 trnsColour{};
};

/// Writes `f` with libpng's own writer; returns false if libpng rejected it.
bool writeFixture(const std::string &path, const Fixture *f) {
  // Returning false for a file that cannot be opened lets the caller's ASSERT_TRUE report it with
  // the case's context.
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Built before setjmp because libpng's errors leave by longjmp, which runs no destructors. The
  // pointers refer to the rows inside the fixture, so the fixture must outlive the write.
  std::vector<png_bytep> rowPointers;
  for (const auto &r : f->rows)
    rowPointers.push_back(const_cast<png_bytep>(r.data()));
  // setjmp returns zero on the first pass. When a later libpng call fails, control comes back here
  // with a non-zero value; file, png and info have not changed since, so they can still be
  // released.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // The header comes first because libpng checks the palette and tRNS data against the colour type
  // and bit depth set here.
  png_set_IHDR(png, info, static_cast<png_uint_32>(f->width), static_cast<png_uint_32>(f->height),
               f->bitDepth, f->colorType, f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f->palette.empty())
    png_set_PLTE(png, info, f->palette.data(), static_cast<int>(f->palette.size()));
  if (!f->paletteAlpha.empty())
    png_set_tRNS(png, info, f->paletteAlpha.data(), static_cast<int>(f->paletteAlpha.size()),
                 nullptr);
  if (f->hasTrnsColour)
    png_set_tRNS(png, info, nullptr, 0, &f->trnsColour);
  // Writes the chunks that precede the pixel data, so the palette and transparency must have been
  // set by now.
  png_write_info(png, info);
  // Takes whole rows even for an interlaced image: libpng picks out the pixels of each Adam7 pass
  // itself.
  png_write_image(png, rowPointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // fclose flushes the buffered bytes, so a write error may show up only here and counts as
  // failure too.
  return std::fclose(file) == 0;
}

// Samples stored per pixel, not colours shown: a palette image stores one index per pixel and so
// counts as one channel, like grey.
int channelsOf(int colorType) {
  switch (colorType) {
  case PNG_COLOR_TYPE_GRAY:
  case PNG_COLOR_TYPE_PALETTE:
    return 1;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return 2;
  case PNG_COLOR_TYPE_RGB:
    return 3;
  default:
    return 4;
  }
}

/// Packs one sample into a row at sample index `i` (MSB-first below 8 bits, big-endian at 16).
void putSample(std::vector<unsigned char> &row, int depth, std::size_t i, unsigned value) {
  if (depth == 16) {
    row[2 * i] = static_cast<unsigned char>(value >> 8);
    row[2 * i + 1] = static_cast<unsigned char>(value & 0xff);
  } else if (depth == 8) {
    row[i] = static_cast<unsigned char>(value);
  } else {
    // Several samples share a byte here, the first in the highest bits. With depth 2 and i = 5,
    // bit is 10, so the sample goes into byte 1 with a shift of 8 - 2 - 2 = 4.
    const std::size_t bit = i * static_cast<std::size_t>(depth);
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    // The value is ORed in, so the row must start as zeros and each index may be written only
    // once.
    row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (value << shift));
  }
}

/// A fixture of random samples (fixed seed) and the image a decoder must produce from it:
/// every stored colour sample divided by 2^depth - 1, grey copied to r, g and b, alpha ignored.
Fixture randomFixture(int colorType, int depth, bool interlaced, int w, int h, bool withTrns,
                      Image &expected, unsigned seed) {
  // All random values come from this one generator in a fixed order, so a seed and a set of
  // arguments give the same fixture on each run. Adding or moving a draw changes every value after
  // it.
  std::mt19937 rng(seed);
  Fixture f;
  f.width = w;
  f.height = h;
  f.bitDepth = depth;
  f.colorType = colorType;
  f.interlaced = interlaced;
  const int channels = channelsOf(colorType);
  // The largest sample value, also the divisor for the expected colours: 1 for 1-bit, 255 for
  // 8-bit and 65535 for 16-bit.
  const unsigned maxValue = (1u << depth) - 1u;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // The palette is filled to the size the depth can address, so each index that fits in a sample
    // is valid: 4 entries for 2-bit, 256 for 8-bit.
    const int entries = std::min(1 << depth, 256);
    for (int i = 0; i < entries; ++i)
      f.palette.push_back({static_cast<png_byte>(rng() & 0xff), static_cast<png_byte>(rng() & 0xff),
                           static_cast<png_byte>(rng() & 0xff)});
    // Gives alpha to the first half of the palette only, since PNG lets tRNS be shorter than the
    // palette and treats the remaining entries as opaque. A 2-bit palette has 4 entries and gets 2
    // alpha values.
    if (withTrns)
      for (int i = 0; i < (entries + 1) / 2; ++i)
        f.paletteAlpha.push_back(static_cast<png_byte>(rng() & 0xff));
  } else if (withTrns) {
    f.hasTrnsColour = true;
    // All four members are filled whatever the colour type: grey images use gray, RGB images use
    // the other three. The mask keeps each within the bit depth, so that it can match a stored
    // sample.
    f.trnsColour.gray = static_cast<png_uint_16>(rng() & maxValue);
    f.trnsColour.red = static_cast<png_uint_16>(rng() & maxValue);
    f.trnsColour.green = static_cast<png_uint_16>(rng() & maxValue);
    f.trnsColour.blue = static_cast<png_uint_16>(rng() & maxValue);
  }

  expected.resize(w, h);
  // Each row is rounded up to whole bytes. A row of 13 one-bit grey pixels needs (13 + 7) / 8 = 2
  // bytes, with the last 3 bits left as zero padding.
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * channels * depth + 7) / 8;
  for (int y = 0; y < h; ++y) {
    std::vector<unsigned char> row(rowBytes, 0);
    for (int x = 0; x < w; ++x) {
      float *px = expected.at(x, y);
      for (int c = 0; c < channels; ++c) {
        // Drawn even when the transparent colour replaces it below, so the sequence of random
        // values does not depend on which pixels are replaced.
        unsigned value = rng() & maxValue;
        if (colorType == PNG_COLOR_TYPE_PALETTE)
          value %= static_cast<unsigned>(f.palette.size());
        // Make sure tRNS colours occur, so a decoder that turns them into anything else fails.
        if (f.hasTrnsColour && (x + y) % 5 == 0)
          value = c == 0 ? (channels == 1 ? f.trnsColour.gray : f.trnsColour.red)
                         : (c == 1 ? f.trnsColour.green : f.trnsColour.blue);
        // The sample index counts channels as well as pixels: in an RGB row, the blue sample of
        // pixel 4 has index 4 * 3 + 2 = 14.
        putSample(row, depth, static_cast<std::size_t>(x) * channels + c, value);
        // Tested before the channel count, because a palette image has one channel too but its
        // sample is an index, not a brightness. Palette entries are 8-bit at every depth, hence
        // the fixed 255.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
          const png_color &e = f.palette[value];
          px[0] = static_cast<float>(e.red) / 255.0f;
          px[1] = static_cast<float>(e.green) / 255.0f;
          px[2] = static_cast<float>(e.blue) / 255.0f;
        } else if (channels <= 2) {
          // For grey with alpha, the second sample goes into the file but leaves the expected
          // pixel alone.
          if (c == 0)
            px[0] = px[1] = px[2] = static_cast<float>(value) / static_cast<float>(maxValue);
        } else if (c < 3) {
          px[c] = static_cast<float>(value) / static_cast<float>(maxValue);
        }
      }
    }
    f.rows.push_back(std::move(row));
  }
  return f;
}

const char *colorTypeName(int t) {
  switch (t) {
  case PNG_COLOR_TYPE_GRAY:
    return "grey";
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return "grey+alpha";
  case PNG_COLOR_TYPE_RGB:
    return "rgb";
  case PNG_COLOR_TYPE_RGB_ALPHA:
    return "rgba";
  default:
    return "palette";
  }
}

// Compares floats with exact equality, so the decoder has to arrive at the same float as the
// division in randomFixture. A failed ASSERT ends this helper only, and the calling test carries
// on.
void expectSameImage(const Image &actual, const Image &expected, const std::string &context) {
  ASSERT_EQ(actual.width, expected.width) << context;
  ASSERT_EQ(actual.height, expected.height) << context;
  ASSERT_EQ(actual.rgb.size(), expected.rgb.size()) << context;
  for (std::size_t i = 0; i < expected.rgb.size(); ++i) {
    // The samples lie as r, g, b per pixel, row after row. In an image 13 wide, i = 40 is pixel
    // 13, so the message names x = 0, y = 1, channel 1.
    const std::size_t pixel = i / 3;
    ASSERT_EQ(actual.rgb[i], expected.rgb[i])
        << context << " at x=" << pixel % expected.width << " y=" << pixel / expected.width
        << " channel " << i % 3;
  }
}

/// A valid RGB PNG of random content, large enough to have several IDAT bytes.
std::vector<unsigned char> samplePngBytes(const TempDir &dir, int w = 24, int h = 16) {
  Image expected;
  // With the seed fixed, the same size gives the same pixels on each call.
  const Fixture f = randomFixture(PNG_COLOR_TYPE_RGB, 8, false, w, h, false, expected, 7u);
  const std::string path = dir.file("sample_source.png");
  if (!writeFixture(path, &f))
    return {};
  std::vector<unsigned char> bytes = readBytes(path);
  // The bytes are already in memory; removing the source leaves the folder as the test had it.
  fs::remove(path);
  return bytes;
}

// Where one chunk lies in the file. A chunk is a 4-byte length, a 4-byte type, the data and a
// 4-byte CRC, so its data starts at offset + 8 and the next chunk at offset + 12 + length.
struct Chunk {
  std::string type;
  std::size_t offset; // of the length field
  std::size_t length; // of the data
};

// Walks the chunks by their length fields without checking CRCs or whether the data fits, so it is
// meant for complete files. Bytes at the end that are too few for a chunk are left out.
std::vector<Chunk> chunksOf(const std::vector<unsigned char> &bytes) {
  std::vector<Chunk> chunks;
  // The PNG signature takes the first 8 bytes. The IHDR chunk there has 13 bytes of data, so the
  // second chunk starts at 8 + 12 + 13 = 33.
  std::size_t pos = 8;
  while (pos + 12 <= bytes.size()) {
    const std::size_t len = (static_cast<std::size_t>(bytes[pos]) << 24) | (bytes[pos + 1] << 16) |
                            (bytes[pos + 2] << 8) | bytes[pos + 3];
    chunks.push_back({std::string(bytes.data() + pos + 4, bytes.data() + pos + 8), pos, len});
    pos += 12 + len;
  }
  return chunks;
}

void expectOneLineStartingWith(const std::string &message, const std::string &prefix,
                               const std::string &context) {
  // rfind with position 0 can match only at the very start, which makes this a starts-with test.
  EXPECT_EQ(message.rfind(prefix + ": ", 0), 0u) << context << ": " << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << context << ": " << message;
}

} // namespace

// Runs each case plain and interlaced at each of the four sizes, and decodes each fixture twice:
// from the file and from the same bytes in memory. Both results must equal the image that
// randomFixture worked out without decoding anything.
TEST(PngRead, DecodesEveryColourTypeAndBitDepth) {
  struct Case {
    int colorType;
    int depth;
    bool trns;
  };
  const Case cases[] = {
      {PNG_COLOR_TYPE_GRAY, 1, false},       {PNG_COLOR_TYPE_GRAY, 2, false},
      {PNG_COLOR_TYPE_GRAY, 4, false},       {PNG_COLOR_TYPE_GRAY, 8, false},
      {PNG_COLOR_TYPE_GRAY, 16, false},      {PNG_COLOR_TYPE_GRAY, 1, true},
      {PNG_COLOR_TYPE_GRAY, 8, true},        {PNG_COLOR_TYPE_GRAY, 16, true},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
      {PNG_COLOR_TYPE_RGB, 8, false},        {PNG_COLOR_TYPE_RGB, 16, false},
      {PNG_COLOR_TYPE_RGB, 8, true},         {PNG_COLOR_TYPE_RGB, 16, true},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, false},  {PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
      {PNG_COLOR_TYPE_PALETTE, 1, false},    {PNG_COLOR_TYPE_PALETTE, 2, false},
      {PNG_COLOR_TYPE_PALETTE, 4, false},    {PNG_COLOR_TYPE_PALETTE, 8, false},
      {PNG_COLOR_TYPE_PALETTE, 2, true},     {PNG_COLOR_TYPE_PALETTE, 8, true},
  };
  // Sizes chosen so that some Adam7 passes are empty (1 pixel wide or high) or partial.
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {13, 11}};
  TempDir dir;
  unsigned seed = 1;
  for (const Case &c : cases) {
    for (bool interlaced : {false, true}) {
      for (const auto &size : sizes) {
        // Names the combination in full, because the loops share the same assertions and the line
        // number alone would not tell which one failed.
        const std::string context = std::string(colorTypeName(c.colorType)) + " " +
                                    std::to_string(c.depth) + "-bit" + (c.trns ? " tRNS" : "") +
                                    (interlaced ? " interlaced " : " ") + std::to_string(size[0]) +
                                    "x" + std::to_string(size[1]);
        Image expected;
        // Each combination gets its own seed, so an image left over from the previous one would
        // not pass as the new result.
        const Fixture f = randomFixture(c.colorType, c.depth, interlaced, size[0], size[1], c.trns,
                                        expected, seed++);
        const std::string path = dir.file("fixture.png");
        ASSERT_TRUE(writeFixture(path, &f)) << context;

        Image fromFile;
        std::string error;
        ASSERT_TRUE(render::readPng(path, fromFile, error)) << context << ": " << error;
        expectSameImage(fromFile, expected, context + " (file)");

        const std::vector<unsigned char> bytes = readBytes(path);
        Image fromMemory;
        ASSERT_TRUE(render::decodePng(bytes.data(), bytes.size(), fromMemory, error, "mem"))
            << context << ": " << error;
        expectSameImage(fromMemory, expected, context + " (memory)");
      }
    }
  }
}

// Each damaged input goes through readPng and decodePng, which must both refuse it with a message
// that starts with the path or the given name.
TEST(PngRead, RejectsBadFilesWithOneLineNamingTheFile) {
  TempDir dir;
  const std::vector<unsigned char> good = samplePngBytes(dir);
  ASSERT_FALSE(good.empty());
  const std::vector<Chunk> chunks = chunksOf(good);
  // The offsets below rely on this layout: an RGB fixture has no palette or tRNS, so the chunk
  // after IHDR is IDAT, and the last one is IEND.
  ASSERT_GE(chunks.size(), 3u);
  ASSERT_EQ(chunks[1].type, "IDAT");

  // Keeps the first n bytes. truncated(8) is just the signature, and truncated(20) ends inside the
  // IHDR data, which covers bytes 16 to 28.
  auto truncated = [&](std::size_t n) {
    return std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(n));
  };
  auto flipped = [&](std::size_t at) {
    std::vector<unsigned char> bytes = good;
    // XOR with a non-zero value is sure to change the byte, so the chunk's stored CRC no longer
    // matches its data. Offset 18 lies in the width field of IHDR.
    bytes[at] ^= 0x5a;
    return bytes;
  };

  struct Case {
    const char *label;
    std::vector<unsigned char> bytes; // written to the file unless the case sets it up itself
    const char *expected;             // part of the message after "<path>: "
  };
  const Case cases[] = {
      {"empty file", {}, "not a PNG file"},
      {"text file", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a PNG file"},
      {"JPEG header", {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, "not a PNG file"},
      {"half a signature", truncated(4), "truncated"},
      {"signature only", truncated(8), "truncated"},
      {"inside IHDR", truncated(20), "truncated"},
      {"after IHDR", truncated(chunks[1].offset), "truncated"},
      {"inside IDAT", truncated(chunks[1].offset + 8 + chunks[1].length / 2), "truncated"},
      {"without IEND", truncated(chunks.back().offset), "truncated"},
      {"inside IEND", truncated(good.size() - 2), "truncated"},
      {"IHDR data damaged", flipped(18), "corrupt PNG file"},
      {"IDAT data damaged", flipped(chunks[1].offset + 8 + chunks[1].length / 2), "corrupt"},
  };
  for (const Case &c : cases) {
    const std::string path = dir.file("bad.png");
    writeBytes(path, c.bytes);
    Image img;
    // Filled beforehand so that the checks below can see whether a failed read touched it: 2 x 2
    // pixels with 3 channels make the 12 floats expected there.
    img.resize(2, 2, 0.5f);
    std::string error;
    // libpng's default handlers print errors and warnings to stderr, so capturing it shows whether
    // readPng replaced them.
    testing::internal::CaptureStderr();
    const bool ok = render::readPng(path, img, error);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << c.label;
    expectOneLineStartingWith(error, path, c.label);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(printed, "") << c.label << ": libpng must not print";
    EXPECT_EQ(img.width, 2) << c.label << ": output must be left unchanged";
    EXPECT_EQ(img.rgb.size(), 12u) << c.label;

    Image fromMemory;
    std::string memoryError;
    // The same bytes without a file; the name passed last takes the place of the path in the
    // message.
    EXPECT_FALSE(render::decodePng(c.bytes.data(), c.bytes.size(), fromMemory, memoryError, "buf"))
        << c.label;
    expectOneLineStartingWith(memoryError, "buf", c.label);
  }

  // These two failures come from the path and not from the content, so they have no counterpart in
  // memory.
  const std::string missing = dir.file("missing.png");
  const std::string folder = dir.file("folder.png");
  fs::create_directory(folder);
  const std::pair<std::string, const char *> otherCases[] = {
      {missing, "No such file or directory"},
      {folder, "is a directory"},
  };
  for (const auto &[path, expected] : otherCases) {
    Image img;
    std::string error;
    EXPECT_FALSE(render::readPng(path, img, error)) << path;
    expectOneLineStartingWith(error, path, path);
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

// Tries each proper prefix of a small file, from 0 bytes up to one byte short. The image must stay
// empty, so rows decoded before the cut must not reach the caller.
TEST(PngRead, EveryTruncationFailsCleanly) {
  TempDir dir;
  const std::vector<unsigned char> good = samplePngBytes(dir, 5, 3);
  ASSERT_FALSE(good.empty());
  testing::internal::CaptureStderr();
  for (std::size_t n = 0; n < good.size(); ++n) {
    Image img;
    std::string error;
    EXPECT_FALSE(render::decodePng(good.data(), n, img, error, "cut")) << "length " << n;
    expectOneLineStartingWith(error, "cut", "length " + std::to_string(n));
    EXPECT_TRUE(img.rgb.empty()) << "length " << n;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  Image img;
  std::string error;
  // The complete data must decode, which shows that the failures above come from the cut and not
  // from the sample.
  EXPECT_TRUE(render::decodePng(good.data(), good.size(), img, error, "whole")) << error;
}

// Damaged data may decode or fail, but it must do one of the two properly: a whole image, or a
// one-line message. The fixed seed makes a failing iteration repeatable.
TEST(PngRead, SurvivesRandomlyDamagedData) {
  TempDir dir;
  const std::vector<unsigned char> good = samplePngBytes(dir, 9, 7);
  ASSERT_FALSE(good.empty());
  std::mt19937 rng(20240611u);
  testing::internal::CaptureStderr();
  for (int iteration = 0; iteration < 2000; ++iteration) {
    std::vector<unsigned char> bytes = good;
    // Between 1 and 4 bytes are overwritten. The positions start at 8, which spares the signature;
    // otherwise some inputs would be refused before any chunk is read.
    const int damage = 1 + static_cast<int>(rng() % 4);
    for (int d = 0; d < damage; ++d)
      bytes[8 + rng() % (bytes.size() - 8)] = static_cast<unsigned char>(rng());
    Image img;
    std::string error;
    if (render::decodePng(bytes.data(), bytes.size(), img, error, "fuzz")) {
      // Damage to ancillary parts (or an unchanged byte) may still decode; the result must be
      // a whole image of the original size.
      EXPECT_EQ(img.width, 9) << "iteration " << iteration;
      // For the 9 x 7 sample this means 9 * 7 * 3 = 189 floats.
      EXPECT_EQ(img.rgb.size(), static_cast<std::size_t>(img.width) * img.height * 3)
          << "iteration " << iteration;
    } else {
      expectOneLineStartingWith(error, "fuzz", "iteration " + std::to_string(iteration));
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PngRead, EnforcesSizeLimitsBeforeDecoding) {
  TempDir dir;
  struct Case {
    int width, height;
    render::PngLimits limits;
    bool accepted;
  };
  // Each limits pair is the largest side, then the largest pixel count. 32 x 8 is only 256 pixels,
  // well under 1000, so the side limit alone must refuse it. 16 x 16 is also 256 pixels: a limit
  // of 256 accepts it and 255 does not, so both limits are inclusive.
  const Case cases[] = {
      {32, 8, {16, 1000}, false},             // too wide
      {8, 32, {16, 1000}, false},             // too high
      {16, 16, {16, 256}, true},              // exactly at both limits
      {16, 16, {16, 255}, false},             // one pixel too many
      {40000, 1, render::PngLimits{}, false}, // over the default side limit
      {1, 40000, render::PngLimits{}, false},
  };
  for (const Case &c : cases) {
    const std::string context = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                " with limits " + std::to_string(c.limits.maxSide) + "/" +
                                std::to_string(c.limits.maxPixels);
    // randomFixture needs somewhere to put the expected image; only acceptance and the message are
    // checked here.
    Image expected;
    const Fixture f =
        randomFixture(PNG_COLOR_TYPE_GRAY, 8, false, c.width, c.height, false, expected, 3u);
    const std::string path = dir.file("limit.png");
    ASSERT_TRUE(writeFixture(path, &f)) << context;
    Image img;
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = render::readPng(path, img, error, c.limits);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << context;
    EXPECT_EQ(ok, c.accepted) << context << ": " << error;
    if (!c.accepted) {
      expectOneLineStartingWith(error, path, context);
      // The message must give the image's actual size and mention the limit, so a user can tell an
      // oversized file from a damaged one.
      const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
      EXPECT_NE(error.find(size), std::string::npos) << context << ": " << error;
      EXPECT_NE(error.find("limit"), std::string::npos) << context << ": " << error;
    }
  }
}

TEST(PngRead, IgnoresDamagedAncillaryChunkSilently) {
  TempDir dir;
  std::vector<unsigned char> bytes = samplePngBytes(dir, 4, 4);
  ASSERT_FALSE(bytes.empty());
  // A tEXt chunk with a wrong CRC, inserted after IHDR: libpng only warns about it.
  const unsigned char text[] = {0, 0, 0, 4, 't', 'E', 'X', 't', 'k', 0, 'v', 'v', 1, 2, 3, 4};
  // 33 is the end of IHDR: 8 bytes of signature, then 4 for the length, 4 for the type, 13 of data
  // and 4 for the CRC. The inserted chunk declares 4 bytes of data, so the chunks after it are
  // still found.
  bytes.insert(bytes.begin() + 33, std::begin(text), std::end(text));
  Image img;
  std::string error;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(render::decodePng(bytes.data(), bytes.size(), img, error, "text")) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(img.width, 4);
}

// Pins the conversion from float to byte: scale by 255, round to nearest, clamp to 0 to 255.
TEST(PngQuantise, RoundsClampsAndMapsNanToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    int expected;
  };
  // The rows with 1e-6 sit just either side of a rounding step. 254.5 / 255 - 1e-6 scales to about
  // 254.4997 and must give 254, while the same step upwards gives about 254.5003 and must give
  // 255.
  const Case cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {1.0f, 255},
      {0.5f, 128}, // 127.5 exactly: halves round up
      {-1.0f, 0},
      {2.0f, 255},
      {nan, 0},
      {-nan, 0},
      {inf, 255},
      {-inf, 0},
      {1.0f / 255.0f, 1},
      {0.5f / 255.0f - 1e-6f, 0},
      {0.5f / 255.0f + 1e-6f, 1},
      {254.5f / 255.0f - 1e-6f, 254},
      {254.5f / 255.0f + 1e-6f, 255},
      {std::nextafter(1.0f, 0.0f), 255},
      {std::numeric_limits<float>::denorm_min(), 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(static_cast<int>(render::toByte(c.value)), c.expected)
        << "value " << c.value << " (" << std::hexfloat << c.value << ")";
  // Every byte value survives the trip through float.
  for (int b = 0; b <= 255; ++b)
    EXPECT_EQ(static_cast<int>(render::toByte(static_cast<float>(b) / 255.0f)), b) << "byte " << b;
}

TEST(PngWrite, RoundTripsAsPlainEightBitRgb) {
  TempDir dir;
  Image img;
  img.resize(7, 5);
  std::mt19937 rng(99u);
  // Goes beyond 0 to 1 on both sides, so the round trip also covers clamping.
  std::uniform_real_distribution<float> value(-0.2f, 1.2f);
  for (float &c : img.rgb)
    c = value(rng);
  // Index 4 is the green channel of the second pixel.
  img.rgb[4] = std::numeric_limits<float>::quiet_NaN();

  const std::string path = dir.file("out.png");
  std::string error;
  ASSERT_TRUE(render::writePngAtomic(path, img, error)) << error;
  // The folder must hold the target alone, so a temporary file left behind fails here.
  EXPECT_EQ(TempDir::entries(dir.path()), std::vector<std::string>{"out.png"});
  EXPECT_STREQ(render::pendingTemporaryPath(), "");

  Image back;
  ASSERT_TRUE(render::readPng(path, back, error)) << error;
  // The file holds bytes, not the original floats, so the expected values take the same step
  // through toByte. Clamped values and the NaN therefore come back as 0 or 1.
  Image expected = img;
  for (float &c : expected.rgb)
    c = static_cast<float>(render::toByte(c)) / 255.0f;
  expectSameImage(back, expected, "written image");

  const std::vector<unsigned char> bytes = readBytes(path);
  // 33 bytes cover the signature and the whole IHDR chunk, so the fixed offsets below can be read.
  ASSERT_GE(bytes.size(), 33u);
  // The IHDR data starts at byte 16 with the width and the height, 4 bytes each, which puts the
  // bit depth at 24, the colour type at 25 and the interlace method at 28.
  EXPECT_EQ(bytes[24], 8) << "bit depth";
  EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_RGB) << "colour type";
  EXPECT_EQ(bytes[28], PNG_INTERLACE_NONE) << "interlace";
  // Allows only the chunks an RGB image must have, so gamma, text or time metadata from the writer
  // would fail.
  for (const Chunk &c : chunksOf(bytes))
    EXPECT_TRUE(c.type == "IHDR" || c.type == "IDAT" || c.type == "IEND")
        << "unexpected chunk " << c.type;

  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // With the common mask 022 this is 0666 & ~022 = 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "new files follow the umask";
}

TEST(PngWrite, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("out.png");
  // Not a PNG, so the read below can succeed only if the old content is gone.
  writeBytes(path, {'o', 'l', 'd'});
  Image img;
  img.resize(3, 2, 1.0f);
  std::string error;
  ASSERT_TRUE(render::writePngAtomic(path, img, error)) << error;
  Image back;
  ASSERT_TRUE(render::readPng(path, back, error)) << error;
  EXPECT_EQ(back.width, 3);
  // 3 x 2 pixels with 3 channels are 18 floats, and 1.0 survives the trip through a byte exactly.
  EXPECT_EQ(back.rgb, std::vector<float>(18, 1.0f));
  EXPECT_EQ(TempDir::entries(dir.path()), std::vector<std::string>{"out.png"});
}

// Each case makes writePngAtomic fail for a different reason, then checks that the folders and the
// existing files are as they were and that no temporary path is pending.
TEST(PngWrite, FailureLeavesTargetAndFolderUntouched) {
  TempDir dir;
  Image good;
  good.resize(4, 4, 0.25f);
  Image empty;
  Image mismatched;
  // A 4 x 4 image needs 4 * 4 * 3 = 48 floats, and this one gets 5, so the writer must compare the
  // sizes before it reads the pixels.
  mismatched.width = 4;
  mismatched.height = 4;
  mismatched.rgb.assign(5, 0.0f);

  const std::string existing = dir.file("existing.png");
  const std::vector<unsigned char> oldContent = {'k', 'e', 'e', 'p'};
  const std::string folderTarget = dir.file("folder.png");
  fs::create_directory(folderTarget);
  // Gives the folder some content, so the check in the loop would notice if the folder were
  // emptied or replaced.
  writeBytes(folderTarget + "/inside", oldContent);
  const std::string plainFile = dir.file("plain");
  writeBytes(plainFile, oldContent);
  const std::string readOnly = dir.file("readonly");
  fs::create_directory(readOnly);
  const std::string readOnlyTarget = readOnly + "/out.png";
  writeBytes(readOnlyTarget, oldContent);
  // Taken away only after out.png has been written. Creating or renaming a file needs write
  // permission on the folder, so the write must fail although out.png itself stays writable.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);

  struct Case {
    const char *label;
    std::string path;
    const Image *image;
    const char *expected;
    // Root passes permission checks regardless, so the write would succeed there and the case
    // would prove nothing.
    bool needsNonRoot;
  };
  const Case cases[] = {
      {"missing folder", dir.file("no/such/dir/out.png"), &good, "No such file", false},
      {"target is a folder", folderTarget, &good, "Is a directory", false},
      {"target is a folder (trailing slash)", folderTarget + "/", &good, "is a directory", false},
      {"parent is a file", plainFile + "/out.png", &good, "not a folder", false},
      {"empty image", existing, &empty, "0x0", false},
      {"pixel data of the wrong size", existing, &mismatched, "does not match", false},
      {"read-only folder", readOnlyTarget, &good, "Permission denied", true},
  };
  for (const Case &c : cases) {
    if (c.needsNonRoot && geteuid() == 0) {
      std::printf("note: case \"%s\" not run: permissions do not apply to root\n", c.label);
      continue;
    }
    // Restored before each case, so damage done by one case is not blamed on the next.
    writeBytes(existing, oldContent);
    // Taken just before the call, so the comparison afterwards shows only what writePngAtomic did.
    const std::vector<std::string> before = TempDir::entries(dir.path());
    std::string error;
    EXPECT_FALSE(render::writePngAtomic(c.path, *c.image, error)) << c.label;
    expectOneLineStartingWith(error, c.path, c.label);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(TempDir::entries(dir.path()), before) << c.label << ": files left behind";
    EXPECT_EQ(TempDir::entries(folderTarget), std::vector<std::string>{"inside"}) << c.label;
    EXPECT_EQ(TempDir::entries(readOnly), std::vector<std::string>{"out.png"}) << c.label;
    EXPECT_EQ(readBytes(existing), oldContent) << c.label;
    EXPECT_EQ(readBytes(readOnlyTarget), oldContent) << c.label;
    EXPECT_STREQ(render::pendingTemporaryPath(), "") << c.label;
  }

  std::string error;
  // An empty path cannot serve as a message prefix, so this case stands outside the table and
  // checks only for a single line that mentions the word.
  EXPECT_FALSE(render::writePngAtomic("", good, error));
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

namespace {

// What the SIGXFSZ handler saw while writePngAtomic was writing.
char seenPending[4096];
// volatile sig_atomic_t is the type that a signal handler may write and the interrupted code may
// read afterwards.
volatile std::sig_atomic_t seenPendingExists = 0;

// Runs inside a signal handler, in the middle of the write, so it uses only a plain copy loop and
// access, which POSIX allows there. It allocates nothing and leaves the judging to the test.
void recordPending(int) {
  const char *p = render::pendingTemporaryPath();
  std::size_t i = 0;
  // Stops one character short of the buffer size, which leaves room for the terminator written
  // next.
  for (; p[i] != '\0' && i + 1 < sizeof seenPending; ++i)
    seenPending[i] = p[i];
  seenPending[i] = '\0';
  // Checked here because the file should be gone again by the time writePngAtomic returns.
  seenPendingExists = p[0] != '\0' && access(p, F_OK) == 0;
}

} // namespace

TEST(PngWrite, WriteErrorMidwayRemovesTemporaryAndKeepsTarget) {
  TempDir dir;
  const std::string path = dir.file("big.png");
  const std::vector<unsigned char> oldContent = {'o', 'l', 'd'};
  writeBytes(path, oldContent);
  Image noise;
  // Random bytes hardly compress: 64 * 64 * 3 = 12288 bytes of pixel data stay far above the
  // 2000-byte limit set below, so the write is sure to run into it.
  noise.resize(64, 64);
  std::mt19937 rng(5u);
  for (float &c : noise.rgb)
    c = static_cast<float>(rng() % 256) / 255.0f;

  // A file size limit makes the write fail with EFBIG after some bytes; the SIGXFSZ that comes
  // with it stands in for a signal arriving while the temporary file exists.
  struct sigaction action {
  }, previousAction{};
  action.sa_handler = recordPending;
  sigemptyset(&action.sa_mask);
  // Installed before the limit is lowered, because the default action of SIGXFSZ ends the process.
  // Once the handler returns, the write fails with EFBIG instead.
  ASSERT_EQ(sigaction(SIGXFSZ, &action, &previousAction), 0);
  rlimit previousLimit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  // Copies the old limits so that only the soft one changes. With the hard limit left alone, the
  // old soft limit can be restored without privileges.
  rlimit limit = previousLimit;
  limit.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string error;
  const bool ok = render::writePngAtomic(path, noise, error);
  // The limit holds for every file the process writes, including test output sent to a file, so it
  // is lifted before any check can print. The handler goes back only after that.
  setrlimit(RLIMIT_FSIZE, &previousLimit);
  sigaction(SIGXFSZ, &previousAction, nullptr);

  EXPECT_FALSE(ok);
  expectOneLineStartingWith(error, path, "size-limited write");
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  // The old bytes must still be there, so the failed write cannot have gone straight into the
  // target.
  EXPECT_EQ(readBytes(path), oldContent);
  EXPECT_EQ(TempDir::entries(dir.path()), std::vector<std::string>{"big.png"});
  EXPECT_STREQ(render::pendingTemporaryPath(), "");

  const std::string seen = seenPending;
  // Shows that the path was published while the file existed, so a signal handler can find the
  // temporary and remove it.
  EXPECT_TRUE(seenPendingExists) << "pending path during the write: \"" << seen << "\"";
  // The temporary must lie in the target's own folder, and so on the same filesystem, which a
  // rename onto the target requires.
  EXPECT_EQ(seen.rfind(dir.file(".big.png.tmp."), 0), 0u) << seen;
  // The prefix is followed by a suffix of exactly 6 characters.
  EXPECT_EQ(seen.size(), dir.file(".big.png.tmp.").size() + 6) << seen;
}
