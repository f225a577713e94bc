// SPDX-License-Identifier: Apache-2.0
// Image files: the texture reader (any format OpenImageIO reads, compact storage, colour space,
// limits, damaged files), the output formats and encoders (read back through OpenImageIO), and
// the sRGB quantisation.

#include "image/colour.h"
#include "imagefile/image_encoding.h"
#include "imagefile/image_file_output.h"
#include "imagefile/output_format.h"
#include "imagefile/png_writer.h"
#include "imagefile/srgb_quantiser.h"
#include "imagefile/texture_file.h"
#include "testsupport/temporary_folder.h"
#include "testsupport/test_images.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using image::Image;
using image::TexelEncoding;
using image::TexelType;
using image::Texture;
using image::TextureColorspace;
using imagefile::FileFormat;
using imagefile::OutputDepth;

namespace {

using testsupport::readFileBytes;
using testsupport::TemporaryFolder;
using testsupport::writeFile;

/// Writes a w x h image of `channels` through OpenImageIO; channel c of pixel (x, y) is
/// value(x, y, c) in 0..1, converted by OpenImageIO to `type`.
template <class Value>
void writeWithOiio(const std::string &path, int w, int h, int channels, const OIIO::TypeDesc &type,
                   Value value, const char *colorspace = nullptr) {
  // The values are interleaved row by row: with w = 13 and 3 channels, channel 2 of pixel (4, 1)
  // is at (1 * 13 + 4) * 3 + 2 = 53.
  std::vector<float> pixels(static_cast<std::size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[(static_cast<std::size_t>(y) * w + x) * channels + c] = value(x, y, c);
  auto out = OIIO::ImageOutput::create(path);
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on and
  // then meets the absent or incomplete file.
  ASSERT_TRUE(out) << path;
  OIIO::ImageSpec spec(w, h, channels, type);
  // Grey with alpha and RGBA carry the alpha last, at index 1 or 3, and the file's description has
  // to say so for the channel to be written as alpha.
  if (channels == 2 || channels == 4)
    spec.alpha_channel = channels - 1;
  // Without a tag given here, the tests see what the reader decides from the format and the depth.
  if (colorspace != nullptr)
    spec.attribute("oiio:ColorSpace", colorspace);
  ASSERT_TRUE(out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) &&
              out->close())
      << path << ": " << out->geterror();
}

/// A gradient in every channel, different per channel, of exactly representable values.
float gradient(int x, int y, int c) { return static_cast<float>(x * 12 + y * 8 + c * 20) / 255.0f; }

} // namespace

// Writes one small file per case with OpenImageIO, reads it with the Auto rule and checks the
// shape, the type kept in memory, the chosen encoding and the size in bytes. The texels are then
// compared with the numbers that were written, so a wrong conversion shows up as well as a wrong
// layout.
TEST(TextureFile, ReadsFormatsLayoutsAndDepthsCompactly) {
  TemporaryFolder dir("radialwarp_image_test");
  struct Case {
    const char *name;
    int channels; ///< in the file
    OIIO::TypeDesc type;
    const char *colorspace; ///< tag written into the file, or null
    TexelType storedAs;
    // The texture keeps no alpha: 2 channels in the file give 1 here, and 4 give 3.
    int textureChannels;
    TexelEncoding encoding; ///< the auto rule's choice
    double tolerance;       ///< of a read value against the written one, in 8-bit (16-bit) codes
  };
  // Halves between 0.5 and 1 lie 1/2048 apart, which is 255 / 2048 = 0.125 of an 8-bit code, so a
  // tolerance of 0.13 allows one whole step. JPEG is lossy and gets 12 codes. The 32-bit integers
  // are expected as floats, hence their small tolerance.
  const Case cases[] = {
      {"grey8.png", 1, OIIO::TypeDesc::UINT8, nullptr, TexelType::UInt8, 1, TexelEncoding::Srgb, 0},
      {"grey_alpha8.png", 2, OIIO::TypeDesc::UINT8, nullptr, TexelType::UInt8, 1,
       TexelEncoding::Srgb, 0},
      {"rgb8.png", 3, OIIO::TypeDesc::UINT8, nullptr, TexelType::UInt8, 3, TexelEncoding::Srgb, 0},
      {"rgba8.png", 4, OIIO::TypeDesc::UINT8, nullptr, TexelType::UInt8, 3, TexelEncoding::Srgb, 0},
      {"rgb16.png", 3, OIIO::TypeDesc::UINT16, nullptr, TexelType::UInt16, 3, TexelEncoding::Srgb,
       0},
      {"rgb8_linear.png", 3, OIIO::TypeDesc::UINT8, "Linear", TexelType::UInt8, 3,
       TexelEncoding::Linear, 0},
      {"rgb_half.exr", 3, OIIO::TypeDesc::HALF, nullptr, TexelType::Half, 3, TexelEncoding::Linear,
       0.13},
      {"rgba_float.exr", 4, OIIO::TypeDesc::FLOAT, nullptr, TexelType::Float, 3,
       TexelEncoding::Linear, 0},
      {"grey_half.exr", 1, OIIO::TypeDesc::HALF, nullptr, TexelType::Half, 1, TexelEncoding::Linear,
       0.13},
      {"rgb16.tif", 3, OIIO::TypeDesc::UINT16, nullptr, TexelType::UInt16, 3, TexelEncoding::Srgb,
       0},
      {"rgba8.tif", 4, OIIO::TypeDesc::UINT8, nullptr, TexelType::UInt8, 3, TexelEncoding::Srgb, 0},
      {"rgb_float.tif", 3, OIIO::TypeDesc::FLOAT, nullptr, TexelType::Float, 3,
       TexelEncoding::Linear, 0},
      {"grey32.tif", 1, OIIO::TypeDesc::UINT32, nullptr, TexelType::Float, 1, TexelEncoding::Srgb,
       1e-6},
      {"rgb8.jpg", 3, OIIO::TypeDesc::UINT8, nullptr, TexelType::UInt8, 3, TexelEncoding::Srgb, 12},
      {"grey8.jpg", 1, OIIO::TypeDesc::UINT8, nullptr, TexelType::UInt8, 1, TexelEncoding::Srgb,
       12},
  };
  // At this size the gradient stays inside the 8-bit range: its largest code is 12 * 12 + 6 * 8 +
  // 2 * 20 = 232. A larger image could pass 255 and be clamped, and the comparison below would
  // then fail.
  const int w = 13, h = 7;
  for (const Case &c : cases) {
    const std::string path = dir.file(c.name);
    // Alpha is 0 on the left half: premultiplying by it would zero the colour there.
    writeWithOiio(
        path, w, h, c.channels, c.type,
        [&](int x, int y, int ch) {
          // Only the last channel of a 2- or 4-channel file is alpha. With w = 13, columns 0 to 5
          // get 0 and columns 6 to 12 get 1.
          return ch == c.channels - 1 && (c.channels == 2 || c.channels == 4)
                     ? (x < w / 2 ? 0.0f : 1.0f)
                     : gradient(x, y, ch);
        },
        c.colorspace);
    Texture t;
    std::string error;
    ASSERT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, t, error)) << error;
    EXPECT_EQ(t.width(), w) << c.name;
    EXPECT_EQ(t.height(), h) << c.name;
    EXPECT_EQ(t.channels(), c.textureChannels) << c.name;
    EXPECT_EQ(t.type(), c.storedAs)
        << c.name << ": stored as " << testsupport::texelTypeName(t.type());
    EXPECT_EQ(t.encoding(), c.encoding) << c.name;
    // Proves that no room is kept for alpha or padding: 13 x 7 RGB texels at two bytes a value
    // must take exactly 546 bytes.
    EXPECT_EQ(t.byteSize(), static_cast<std::size_t>(w) * h * c.textureChannels *
                                Texture::bytesPerValue(c.storedAs))
        << c.name;
    // The values as stored, alpha ignored (not multiplied in).
    double worst = 0.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < c.textureChannels; ++ch) {
          const double written = gradient(x, y, ch);
          // linearValue decodes to linear light, while `written` is the number put into the file.
          // For an sRGB texture the value is therefore encoded again before the two are compared.
          double read = t.linearValue(x, y, ch);
          if (c.encoding == TexelEncoding::Srgb)
            read = image::linearToSrgb(read);
          // Differences are counted in 16-bit codes for 16-bit storage and in 8-bit codes for the
          // other types, floats included. This is the unit of the tolerance column.
          const double scale = c.storedAs == TexelType::UInt16 ? 65535.0 : 255.0;
          worst = std::max(worst, std::abs(read - written) * scale);
        }
    // The extra 0.01 of a code absorbs the floating-point error of decoding and encoding again, so
    // a tolerance of 0 still means the same code.
    EXPECT_LE(worst, c.tolerance + 0.01) << c.name << ": largest difference in codes";
  }
}

// An explicit colour space wins over the choice Auto makes for the format. The stored numbers stay
// as they are and only their decoding changes, which is why the test checks a decoded value as
// well as the encoding tag.
TEST(TextureFile, ColourSpaceOptionOverridesTheFile) {
  TemporaryFolder dir("radialwarp_image_test");
  const std::string png = dir.file("t.png"), exr = dir.file("t.exr");
  writeWithOiio(png, 2, 1, 3, OIIO::TypeDesc::UINT8,
                [](int x, int, int) { return static_cast<float>(x) * 0.5f; });
  writeWithOiio(exr, 2, 1, 3, OIIO::TypeDesc::FLOAT,
                [](int x, int, int) { return static_cast<float>(x) * 0.5f; });
  struct Case {
    std::string path;
    TextureColorspace option;
    TexelEncoding expected;
  };
  const Case cases[] = {
      {png, TextureColorspace::Auto, TexelEncoding::Srgb},
      {png, TextureColorspace::Linear, TexelEncoding::Linear},
      {exr, TextureColorspace::Auto, TexelEncoding::Linear},
      {exr, TextureColorspace::Srgb, TexelEncoding::Srgb},
  };
  for (const Case &c : cases) {
    Texture t;
    std::string error;
    ASSERT_TRUE(imagefile::readTextureFile(c.path, c.option, t, error)) << error;
    EXPECT_EQ(t.encoding(), c.expected) << c.path;
    // Pixel 1 is written as 0.5. In the 8-bit PNG that is 127.5, stored as 128, while the float
    // file holds 0.5 itself. Read as sRGB, the PNG's 128 / 255 decodes to about 0.216.
    const double stored = c.path == png ? 128.0 / 255.0 : 0.5;
    const double expected =
        c.expected == TexelEncoding::Srgb ? image::srgbToLinear(stored) : stored;
    EXPECT_FLOAT_EQ(t.linearValue(1, 0, 0), static_cast<float>(expected)) << c.path;
  }
}

// Collects files that are absent, of the wrong kind, cut short, damaged or over a limit, and
// expects the same behaviour for all: the read returns false, the error is a single line that
// starts with the path, and the texture passed in keeps its old content.
TEST(TextureFile, RejectsBadFilesWithOneLineNamingTheFile) {
  TemporaryFolder dir("radialwarp_image_test");
  const std::string good = dir.file("good.png");
  writeWithOiio(good, 64, 64, 3, OIIO::TypeDesc::UINT8, [](int x, int y, int c) {
    return static_cast<float>((x * 7 + y * 13 + c) % 256) / 255.0f;
  });
  const std::vector<unsigned char> png = readFileBytes(good);
  // Writes the first `keep` bytes under a new name and returns the path, so that the case table
  // can make its files in place. `keep` must not exceed the size of `bytes`, since the iterator
  // would run past the end.
  const auto truncated = [&](const std::string &name, const std::vector<unsigned char> &bytes,
                             std::size_t keep) {
    std::string path = dir.file(name);
    writeFile(path, std::vector<unsigned char>(bytes.begin(),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    return path;
  };
  std::vector<std::string> others;
  for (const char *name : {"good.exr", "good.tif", "good.jpg"}) {
    writeWithOiio(dir.file(name), 64, 64, 3, OIIO::TypeDesc::UINT8, [](int x, int y, int c) {
      return static_cast<float>((x * 5 + y * 3 + c) % 256) / 255.0f;
    });
    others.push_back(dir.file(name));
  }
  const std::string text = dir.file("notes.png");
  writeFile(text, "hello\n");
  const std::string empty = dir.file("empty.png");
  writeFile(empty, "");
  std::vector<unsigned char> flipped = png;
  flipped[flipped.size() / 2] ^= 0x55; // inside the image data: a CRC or inflate failure
  const std::string corrupt = dir.file("corrupt.png");
  writeFile(corrupt, flipped);
  // A chunk that declares more bytes than the file holds: a PNG library without a chunk limit
  // would allocate them up front.
  std::vector<unsigned char> bigText(png.begin(), png.begin() + 33); // signature and IHDR
  // A PNG chunk starts with its length in big-endian order, so 0x05000000 declares 83886080 bytes,
  // or 80 MiB. The type follows, and then only the three bytes 0x61 to 0x63, which are the 3 that
  // the expected message says remain.
  for (const int b :
       {0x05, 0x00, 0x00, 0x00, int{'t'}, int{'E'}, int{'X'}, int{'t'}, 0x61, 0x62, 0x63})
    bigText.push_back(static_cast<unsigned char>(b));
  const std::string claims = dir.file("claims80MiB.png");
  writeFile(claims, bigText);
  // Opening a named pipe for reading normally blocks until a writer appears, and none does here. A
  // reader that opened the path without looking at its kind first would hang the test instead of
  // failing it.
  const std::string fifo = dir.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string path;
    std::string message; ///< expected after "<path>: "
    imagefile::TextureLimits limits;
  };
  const imagefile::TextureLimits normal;
  // An empty message asks only for the path and the colon at the start of the error. The last two
  // cases use the undamaged file and change the limits instead: 64 is over 32 per side, and 64 *
  // 64 = 4096 is over 4000 pixels in all.
  const std::vector<Case> cases = {
      {dir.file("missing.png"), "cannot open: No such file or directory", normal},
      {dir.file(""), "is a directory, not an image file", normal},
      {fifo, "is not a regular file", normal},
      {empty, "empty file, not an image", normal},
      {text, "cannot read as an image", normal},
      {truncated("half.png", png, png.size() / 2), "truncated PNG file (chunk \"IDAT\"", normal},
      {truncated("head.png", png, 30), "", normal},
      {corrupt, "truncated or corrupt image file", normal},
      {claims, "truncated PNG file (chunk \"tEXt\" declares 83886080 bytes, 3 remain)", normal},
      {truncated("half.exr", readFileBytes(others[0]), readFileBytes(others[0]).size() / 2), "",
       normal},
      {truncated("half.tif", readFileBytes(others[1]), readFileBytes(others[1]).size() / 2),
       "truncated TIFF file (strip 0 of 2 ends at byte", normal},
      {truncated("half.jpg", readFileBytes(others[2]), readFileBytes(others[2]).size() / 2),
       "truncated or corrupt image file", normal},
      {good,
       "image is 64x64 pixels, over the limit of 32 per side and 268435456 in all",
       {32, 268435456u}},
      {good,
       "image is 64x64 pixels, over the limit of 32768 per side and 4000 in all",
       {32768, 4000u}},
  };
  for (const Case &c : cases) {
    Texture t;
    // Starts from a texture 3 texels wide, a width that none of the image files here has, so a
    // width of 3 afterwards shows that the failed read did not replace it.
    ASSERT_TRUE(t.allocate(3, 1, 1, TexelType::UInt8, TexelEncoding::Srgb));
    std::string error;
    EXPECT_FALSE(imagefile::readTextureFile(c.path, TextureColorspace::Auto, t, error, c.limits))
        << c.path;
    // rfind with position 0 can match only at the start, which makes this a test for the prefix;
    // whatever follows the expected words is left open.
    EXPECT_EQ(error.rfind(c.path + ": " + c.message, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(t.width(), 3) << c.path << ": a failed read leaves the texture alone";
  }
}

// A texture can be handed to the reader to be recycled, so that frames of one size and type need
// no new storage. The test checks that the storage is really taken over, that recycling never
// changes the texels, and what becomes of the recycled texture when it is not the target itself.
TEST(TextureFile, AFrameReadIntoTheFrameBeforesTextureTakesItsStorage) {
  TemporaryFolder dir("radialwarp_texture_recycle");
  // Two half plates of one size, a float one, and a PNG of another size.
  const std::string a = dir.file("a.exr"), b = dir.file("b.exr"), f = dir.file("f.exr"),
                    p = dir.file("p.png");
  writeWithOiio(a, 12, 9, 3, OIIO::TypeDesc::HALF, gradient);
  writeWithOiio(b, 12, 9, 3, OIIO::TypeDesc::HALF,
                [](int x, int y, int c) { return gradient(y, x, c) / 2.0f; });
  writeWithOiio(f, 12, 9, 3, OIIO::TypeDesc::FLOAT, gradient);
  writeWithOiio(p, 5, 4, 3, OIIO::TypeDesc::UINT8, gradient);
  // Gathers the texels in linear light, so that textures are compared by what they mean and not by
  // their bytes. It reads three channels, which all the files of this test have.
  const auto texels = [](const Texture &t) {
    std::vector<float> v;
    for (int y = 0; y < t.height(); ++y)
      for (int x = 0; x < t.width(); ++x)
        for (int c = 0; c < 3; ++c)
          v.push_back(t.linearValue(x, y, c));
    return v;
  };
  std::string error;
  Texture frame;
  ASSERT_TRUE(imagefile::readTextureFile(a, TextureColorspace::Auto, frame, error)) << error;
  // The addresses are kept to be compared later and are not read through, as the storage behind
  // them may be gone after a later read.
  const void *storage = frame.data();
  const float *table = frame.table();
  // Each read into the texture it recycles gives the texels a fresh read gives.
  for (const std::string &path : {b, a, f, p, b}) {
    Texture fresh;
    ASSERT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, fresh, error)) << error;
    // `frame` is both the target and the texture to recycle, the way a sequence reads one frame
    // over the one before.
    ASSERT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, frame, error, {}, nullptr,
                                           false, {}, &frame))
        << error;
    EXPECT_EQ(texels(frame), texels(fresh)) << path;
    EXPECT_EQ(frame.type(), fresh.type()) << path;
    // Clearing `storage` after the first pass limits the address check to that pass. The second b
    // comes after the PNG, where nothing says that the old address returns.
    if (path == b && storage != nullptr) {
      // The first read of b: the same type and size as a, in a's storage and table.
      EXPECT_EQ(frame.data(), storage) << "a half plate after one of its size";
      EXPECT_EQ(frame.table(), table);
      storage = nullptr;
    }
  }
  // Another texture recycled is left empty; a failed read into the one it recycles may empty it.
  Texture other, spare;
  ASSERT_TRUE(imagefile::readTextureFile(a, TextureColorspace::Auto, spare, error));
  // Here the target and the recycled texture differ: `other` gets the image and `spare` gives up
  // its storage, so `spare` must come out empty.
  ASSERT_TRUE(imagefile::readTextureFile(b, TextureColorspace::Auto, other, error, {}, nullptr,
                                         false, {}, &spare));
  EXPECT_TRUE(spare.empty());
  std::vector<unsigned char> cut = readFileBytes(a);
  cut.resize(cut.size() - 10);
  writeFile(dir.file("bad.exr"), cut);
  // The damaged file is read into the texture it recycles, so only the failure is checked; what
  // `other` holds afterwards is left open.
  EXPECT_FALSE(imagefile::readTextureFile(dir.file("bad.exr"), TextureColorspace::Auto, other,
                                          error, {}, nullptr, false, {}, &other));
}

// The first half decodes the same bytes from a file and from memory and expects identical
// textures. The second half feeds hand-made broken headers to the memory reader, where the error
// starts with the label passed in instead of a path.
TEST(TextureFile, MemoryReaderAgreesWithTheFileReader) {
  TemporaryFolder dir("radialwarp_image_test");
  for (const char *name : {"a.png", "a.exr", "a.tif", "a.jpg"}) {
    const std::string path = dir.file(name);
    writeWithOiio(path, 9, 4, 3, OIIO::TypeDesc::UINT8, gradient);
    const std::vector<unsigned char> bytes = readFileBytes(path);
    Texture fromFile, fromMemory;
    std::string error;
    ASSERT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, fromFile, error))
        << error;
    ASSERT_TRUE(imagefile::decodeTexture(bytes.data(), bytes.size(), TextureColorspace::Auto,
                                         fromMemory, error, "bytes"))
        << error;
    // Type and size are asserted before the memcmp, which would otherwise read past the end of the
    // smaller texture.
    ASSERT_EQ(fromMemory.type(), fromFile.type()) << name;
    ASSERT_EQ(fromMemory.byteSize(), fromFile.byteSize()) << name;
    EXPECT_EQ(std::memcmp(fromMemory.data(), fromFile.data(), fromFile.byteSize()), 0) << name;
  }
  Texture t;
  std::string error;
  std::vector<unsigned char> png = readFileBytes(dir.file("a.png"));
  // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk. The chunk added next
  // declares 0x7FFFFFFF = 2147483647 bytes and ends right after its type, so 0 remain.
  png.resize(33);
  for (const int b : {0x7F, 0xFF, 0xFF, 0xFF, int{'i'}, int{'C'}, int{'C'}, int{'P'}})
    png.push_back(static_cast<unsigned char>(b));
  EXPECT_FALSE(
      imagefile::decodeTexture(png.data(), png.size(), TextureColorspace::Auto, t, error, "b"));
  EXPECT_EQ(error, "b: truncated PNG file (chunk \"iCCP\" declares 2147483647 bytes, 0 remain)");
  // An OpenEXR header attribute that declares 2 GiB, for the same reason.
  std::vector<unsigned char> exr = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  // The length of 15 is passed because the text holds zero bytes, at which a plain C string would
  // end: "comment" and "string" with a zero after each give 8 + 7. They are the attribute's name
  // and its type.
  for (const char c : std::string("comment\0string\0", 15))
    exr.push_back(static_cast<unsigned char>(c));
  // OpenEXR stores the length in little-endian order, so these four bytes are again 2147483647.
  // The single 'x' after them is the 1 byte that remains.
  for (const int b : {0xFF, 0xFF, 0xFF, 0x7F, int{'x'}})
    exr.push_back(static_cast<unsigned char>(b));
  EXPECT_FALSE(
      imagefile::decodeTexture(exr.data(), exr.size(), TextureColorspace::Auto, t, error, "e"));
  EXPECT_EQ(error, "e: truncated or corrupt OpenEXR header (attribute \"comment\" declares "
                   "2147483647 bytes, 1 remain)");
  // A channel whose name holds a control character and whose pixel type is invalid: OpenEXR's
  // message quotes the name, and the error stays one line.
  std::vector<unsigned char> named = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  // The name is I, a carriage return and H. The explicit length of 4 keeps the closing zero, which
  // ends the name inside the channel list.
  const std::string channel("I\rH\0", 4);
  std::string value = channel;
  // One channel record: the pixel type as a four-byte integer, where 9 is outside the valid 0 to
  // 2, then the linearity flag with its reserved bytes, then a sampling of 1 in x and y. The zero
  // pushed after the loop ends the list.
  for (const int b : {9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})
    value.push_back(static_cast<char>(b));
  value.push_back('\0');
  for (const char c : std::string("channels\0chlist\0", 16))
    named.push_back(static_cast<unsigned char>(c));
  // The attribute's size is 4 + 16 + 1 = 21 bytes. It fits the first byte of the little-endian
  // length, so the other three can be zero.
  for (const int b : {static_cast<int>(value.size()), 0, 0, 0})
    named.push_back(static_cast<unsigned char>(b));
  for (const char c : value)
    named.push_back(static_cast<unsigned char>(c));
  // An empty attribute name ends the OpenEXR header, so the header is complete and the fault lies
  // in the channel alone.
  named.push_back(0);
  EXPECT_FALSE(
      imagefile::decodeTexture(named.data(), named.size(), TextureColorspace::Auto, t, error, "n"));
  EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
  // The carriage return has to appear as a backslash and an r: the name stays readable and the
  // message stays on one line.
  EXPECT_NE(error.find("I\\rH"), std::string::npos) << error;
  // The signature of a GIF file, a real image format but not one of those the reader takes, so the
  // error lists the formats it knows.
  const unsigned char junk[] = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_FALSE(
      imagefile::decodeTexture(junk, sizeof junk, TextureColorspace::Auto, t, error, "junk"));
  EXPECT_EQ(error, "junk: not a PNG, OpenEXR, TIFF, JPEG or DPX image");
}

// Checks the choices made from a path alone: the format from the extension, in any mix of case,
// and the depth used when none is asked for. The second part checks when values are sRGB-encoded.
TEST(OutputFormat, ExtensionsDepthsAndColourSpaces) {
  struct Case {
    const char *path;
    bool known;
    FileFormat format;
    OutputDepth byDefault;
  };
  // The last two paths hold "png" but have no extension: one has no dot, and in the other the dot
  // belongs to the folder. For the unknown paths the format and depth columns are fillers that are
  // not compared.
  const Case cases[] = {
      {"a.png", true, FileFormat::Png, OutputDepth::UInt8},
      {"dir.x/A.PNG", true, FileFormat::Png, OutputDepth::UInt8},
      {"a.exr", true, FileFormat::Exr, OutputDepth::Half},
      {"a.tif", true, FileFormat::Tiff, OutputDepth::UInt16},
      {"a.TIFF", true, FileFormat::Tiff, OutputDepth::UInt16},
      {"a.jpg", true, FileFormat::Jpeg, OutputDepth::UInt8},
      {"a.jpeg", true, FileFormat::Jpeg, OutputDepth::UInt8},
      {"a.gif", false, FileFormat::Png, OutputDepth::UInt8},
      {"png", false, FileFormat::Png, OutputDepth::UInt8},
      {"dir.png/file", false, FileFormat::Png, OutputDepth::UInt8},
  };
  for (const Case &c : cases) {
    FileFormat format = FileFormat::Png;
    std::string error;
    EXPECT_EQ(imagefile::formatFromPath(c.path, format, error), c.known) << c.path;
    if (c.known) {
      EXPECT_EQ(format, c.format) << c.path;
      EXPECT_EQ(imagefile::defaultDepth(format), c.byDefault) << c.path;
      // A default depth that its own format cannot hold would make the plain use of that format
      // fail.
      EXPECT_TRUE(imagefile::formatHolds(format, c.byDefault)) << c.path;
    } else {
      EXPECT_EQ(error.rfind(std::string(c.path) + ": unknown image format", 0), 0u) << error;
    }
  }
  imagefile::OutputSettings s;
  // With Auto, the integer depths are sRGB-encoded and the float ones stay linear. An explicit
  // Srgb overrides the depth, and `data` overrides both.
  for (const OutputDepth d :
       {OutputDepth::UInt8, OutputDepth::UInt16, OutputDepth::Half, OutputDepth::Float}) {
    s.depth = d;
    s.colorspace = imagefile::OutputColorspace::Auto;
    s.data = false;
    EXPECT_EQ(s.srgb(), d == OutputDepth::UInt8 || d == OutputDepth::UInt16)
        << imagefile::depthName(d);
    s.colorspace = imagefile::OutputColorspace::Srgb;
    EXPECT_TRUE(s.srgb());
    s.data = true;
    EXPECT_FALSE(s.srgb()) << "data is never sRGB-encoded";
  }
}

// Decoding a code to linear light and quantising it again must give the same code, for all 256
// codes of 8 bits and all 65536 of 16 bits. An image that is read and written without a change
// then keeps its codes.
TEST(OutputEncoding, SrgbQuantisationGivesBackEveryCodeItsTableDecodes) {
  Texture t8, t16;
  // One row with one texel per code, so that the column is the code and linearValue(code, 0, 0) is
  // its decoded value.
  ASSERT_TRUE(t8.allocate(256, 1, 1, TexelType::UInt8, TexelEncoding::Srgb));
  ASSERT_TRUE(t16.allocate(65536, 1, 1, TexelType::UInt16, TexelEncoding::Srgb));
  for (int code = 0; code < 65536; ++code) {
    if (code < 256) {
      static_cast<std::uint8_t *>(t8.data())[code] = static_cast<std::uint8_t>(code);
      const float linear = t8.linearValue(code, 0, 0);
      static_cast<void>(linear);
    }
    static_cast<std::uint16_t *>(t16.data())[code] = static_cast<std::uint16_t>(code);
  }
  for (int code = 0; code < 256; ++code)
    ASSERT_EQ(imagefile::toByte(imagefile::encodedValue(t8.linearValue(code, 0, 0), true)), code);
  for (int code = 0; code < 65536; ++code)
    ASSERT_EQ(imagefile::toWord(imagefile::encodedValue(t16.linearValue(code, 0, 0), true)), code);
  // Rounding, clamping and NaN.
  EXPECT_EQ(imagefile::toByte(std::nan("")), 0);
  EXPECT_EQ(imagefile::toByte(-1.0), 0);
  EXPECT_EQ(imagefile::toByte(2.0), 255);
  EXPECT_EQ(imagefile::toByte(0.5 / 255.0), 1); // halves round up
  // 0.5 / 255 scales back to 0.5, and the added half brings it to 1. The next double below stays
  // just under 1 and is cut to 0, so this pair pins down the exact edge between two codes.
  EXPECT_EQ(imagefile::toByte(std::nextafter(0.5 / 255.0, 0.0)), 0);
  // 0.5 * 65535 = 32767.5, and the added half makes 32768: a tie goes upwards here too.
  EXPECT_EQ(imagefile::toWord(0.5), 32768);
}

// SrgbQuantiser must agree with the plain path, encodedValue followed by toByte or toWord, on
// every value tried. A difference is most likely at the edge between two codes, so the values are
// gathered around those edges.
TEST(OutputEncoding, SrgbQuantiserGivesTheExactCodes) {
  // Every float in 0..1 was checked once (about 10^9 of them); here the values around every
  // code's edge, the special values and a sample of the rest.
  std::mt19937 rng(3u);
  // The range reaches a little past 0 and 1, so the random sample also covers values that are
  // clamped.
  std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const imagefile::SrgbQuantiser quantiser(bits);
    const unsigned max = bits == 8 ? 255u : 65535u;
    // The reference result, worked out in double precision by the curve itself.
    const auto exact = [&](float v) -> unsigned {
      const double encoded = imagefile::encodedValue(v, true);
      return bits == 8 ? imagefile::toByte(encoded) : imagefile::toWord(encoded);
    };
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 -1.0f,
                                 1.0f,
                                 2.0f,
                                 std::nanf(""),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::denorm_min()};
    for (unsigned c = 1; c <= max; ++c) {
      // (c - 0.5) / max is the point, after encoding, where code c - 1 gives way to c: for c = 1
      // at 8 bits that is 0.5 / 255. srgbToLinear takes it back to the linear value the quantiser
      // is given.
      float v = static_cast<float>(image::srgbToLinear((c - 0.5) / max));
      // Three steps down and then seven values upwards cover the edge and three neighbouring
      // floats on either side. At 16 bits that makes 65535 * 7 = 458745 values.
      for (int step = 0; step < 3; ++step)
        v = std::nextafter(v, 0.0f);
      for (int step = 0; step < 7; ++step) {
        values.push_back(v);
        v = std::nextafter(v, 2.0f);
      }
    }
    for (int i = 0; i < 200000; ++i)
      values.push_back(unit(rng));
    // Mismatches are counted and reported once, since a broken table could otherwise print
    // hundreds of thousands of failures.
    std::size_t wrong = 0;
    for (const float v : values)
      wrong += quantiser.code(v) != exact(v);
    EXPECT_EQ(wrong, 0u);
  }
}

// Encodes one image in each listed pairing of format and depth and reads it back twice:
// OpenImageIO shows the values as stored, and readTextureFile shows that the project's own reader
// returns to the rendered linear light.
TEST(OutputEncoding, EveryFormatAndDepthReadsBackThroughOpenImageIo) {
  TemporaryFolder dir("radialwarp_image_test");
  Image image;
  const int w = 37, h = 23;
  image.resize(w, h);
  // A smooth ramp (JPEG is lossy, but not far off on one), slightly noisy for the lossless ones.
  std::mt19937 rng(5u);
  std::uniform_real_distribution<float> noise(0.0f, 0.01f);
  // The ramp tops out at (36 + 22 + 20) / 80 = 0.975, and the noise adds at most 0.01. The values
  // therefore stay below 1, and clamping cannot hide an error.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        image.at(x, y)[c] = static_cast<float>(x + y + 10 * c) / (w + h + 20) + noise(rng);
  struct Case {
    FileFormat format;
    OutputDepth depth;
    imagefile::OutputColorspace colorspace;
    OIIO::TypeDesc type;
    const char *name;
    double stored;    ///< tolerance of a stored value (sRGB-encoded or not) against the written one
    double tolerance; ///< of a value read back (in linear light) against the rendered one
  };
  using CS = imagefile::OutputColorspace;
  const Case cases[] = {
      // sRGB codes: half a code step is worth at most 1.14 code steps in linear light (the decoding
      // curve's slope is at most 2.4 / 1.055, at 1).
      {FileFormat::Png, OutputDepth::UInt8, CS::Auto, OIIO::TypeDesc::UINT8, "a.png", 0.5 / 255,
       1.14 / 255},
      {FileFormat::Png, OutputDepth::UInt16, CS::Auto, OIIO::TypeDesc::UINT16, "b.png", 0.5 / 65535,
       1.14 / 65535},
      {FileFormat::Png, OutputDepth::UInt8, CS::Linear, OIIO::TypeDesc::UINT8, "c.png", 0.5 / 255,
       0.5 / 255},
      {FileFormat::Exr, OutputDepth::Half, CS::Auto, OIIO::TypeDesc::HALF, "a.exr", 1.0 / 2048,
       1.0 / 2048},
      {FileFormat::Exr, OutputDepth::Float, CS::Auto, OIIO::TypeDesc::FLOAT, "b.exr", 0.0, 0.0},
      {FileFormat::Tiff, OutputDepth::UInt8, CS::Auto, OIIO::TypeDesc::UINT8, "a.tif", 0.5 / 255,
       1.14 / 255},
      {FileFormat::Tiff, OutputDepth::UInt16, CS::Auto, OIIO::TypeDesc::UINT16, "b.tif",
       0.5 / 65535, 1.14 / 65535},
      {FileFormat::Tiff, OutputDepth::Float, CS::Auto, OIIO::TypeDesc::FLOAT, "c.tif", 0.0, 0.0},
      {FileFormat::Jpeg, OutputDepth::UInt8, CS::Auto, OIIO::TypeDesc::UINT8, "a.jpg", 0.1, 0.1},
  };
  for (const Case &c : cases) {
    imagefile::OutputSettings settings;
    settings.format = c.format;
    settings.depth = c.depth;
    settings.colorspace = c.colorspace;
    std::vector<unsigned char> bytes;
    std::string error;
    ASSERT_TRUE(imagefile::encodeImage(image, settings, bytes, error)) << c.name << ": " << error;
    const std::string path = dir.file(c.name);
    writeFile(path, bytes);
    // An independent read: OpenImageIO's own reader, values as stored.
    auto in = OIIO::ImageInput::open(path);
    ASSERT_TRUE(in) << c.name << ": " << OIIO::geterror();
    const OIIO::ImageSpec &spec = in->spec();
    EXPECT_EQ(spec.width, w) << c.name;
    EXPECT_EQ(spec.height, h) << c.name;
    EXPECT_EQ(spec.nchannels, 3) << c.name;
    EXPECT_EQ(spec.format, c.type) << c.name;
    std::vector<float> stored(static_cast<std::size_t>(w) * h * 3);
    ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, stored.data())) << c.name;
    EXPECT_FALSE(in->has_error()) << c.name;
    // Our own reader decodes it back to linear light by the auto rule.
    Texture back;
    ASSERT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, back, error)) << error;
    double worstStored = 0.0, worstLinear = 0.0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // The image is linear light, but the file holds sRGB-encoded values for some cases, so the
      // expected value goes through the same encoding the settings ask for.
      const double expected = imagefile::encodedValue(image.rgb[i], settings.srgb());
      // Lossless integer files must hold the very code that toByte or toWord gives, which is
      // stricter than a tolerance. Scaling and rounding recovers that code from the float: 0.2
      // read from an 8-bit file is code 51.
      if (c.format != FileFormat::Jpeg && c.type != OIIO::TypeDesc::HALF &&
          c.type != OIIO::TypeDesc::FLOAT) {
        const double scale = c.type == OIIO::TypeDesc::UINT8 ? 255.0 : 65535.0;
        ASSERT_EQ(std::lround(stored[i] * scale), c.type == OIIO::TypeDesc::UINT8
                                                      ? imagefile::toByte(expected)
                                                      : imagefile::toWord(expected))
            << c.name << " value " << i;
      }
      worstStored = std::max(worstStored, std::abs(stored[i] - expected));
      // Takes the flat index apart: i = 200 is pixel 66, channel 2, which at a width of 37 is
      // column 29 of row 1.
      const int pixel = static_cast<int>(i / 3);
      worstLinear = std::max(
          worstLinear, std::abs(back.linearValue(pixel % w, pixel / w, static_cast<int>(i % 3)) -
                                static_cast<double>(image.rgb[i])));
    }
    // The float cases have a tolerance of 0 here, so their values must come back without any
    // change.
    EXPECT_LE(worstLinear, c.tolerance) << c.name;
    EXPECT_LE(worstStored, c.stored + 1e-7) << c.name;
  }
  // A depth the format cannot hold has to be refused with a message. The error names no file,
  // because encodeImage knows of none.
  imagefile::OutputSettings jpeg16;
  jpeg16.format = FileFormat::Jpeg;
  jpeg16.depth = OutputDepth::UInt16;
  std::vector<unsigned char> bytes;
  std::string error;
  EXPECT_FALSE(imagefile::encodeImage(image, jpeg16, bytes, error));
  EXPECT_EQ(error, "JPEG cannot hold 16-bit samples");
}

namespace {

/// The samples of a PNG as libspng decodes them, 16-bit ones in the machine's byte order; empty
/// when it fails.
std::vector<unsigned char> decodedBySpng(const std::vector<unsigned char> &png) {
  // A decoder apart from the writer under test. SPNG_FMT_PNG keeps the file's own channels and
  // depth, so the output can be compared byte by byte with the samples that went in.
  spng_ctx *ctx = spng_ctx_new(0);
  std::vector<unsigned char> out;
  std::size_t size = 0;
  // The calls depend on each other from left to right: the size can be asked only once the buffer
  // is set, and a failure at any of them leaves `out` empty.
  if (ctx != nullptr && spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0) {
    out.resize(size);
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_PNG, 0) != 0)
      out.clear();
  }
  spng_ctx_free(ctx);
  return out;
}

} // namespace

// Encodes the same samples on one thread and on seven, expects equal bytes, and then has two
// libraries decode the result. Equal bytes alone would not show that the strips join into a valid
// file.
TEST(PngWriter, ManyStripsAndThreadsDecodeToTheExactSamples) {
  TemporaryFolder dir("radialwarp_image_test");
  struct Case {
    int width, height, channels, bits;
  };
  // Strips of at most 1 MiB of filtered rows, a power of two rows each: the larger images span
  // several strips (4 of 256 rows at 700 RGB 8-bit pixels a row, 2 of 512 at 1500 grey) and IDAT
  // chunks.
  const Case cases[] = {{1, 1, 3, 8},      {5, 3, 1, 16},      {700, 900, 3, 8},
                        {333, 800, 3, 16}, {1500, 1000, 1, 8}, {260, 700, 4, 16}};
  std::mt19937 rng(11u);
  for (const Case &c : cases) {
    const std::size_t count = static_cast<std::size_t>(c.width) * c.height * c.channels;
    std::vector<unsigned char> samples8(count);
    std::vector<unsigned short> samples16(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Noise on a ramp, so every filter type gets chosen somewhere.
      const std::size_t v = (i % 977) * 67u + (rng() % 9u);
      samples8[i] = static_cast<unsigned char>(v);
      samples16[i] = static_cast<unsigned short>(v * 41u);
    }
    // Both buffers are filled, but only the one that matches the bit depth is encoded.
    const void *samples =
        c.bits == 8 ? static_cast<const void *>(samples8.data()) : samples16.data();
    std::vector<unsigned char> one, many;
    std::string error;
    ASSERT_TRUE(imagefile::encodePng(samples, c.width, c.height, c.channels, c.bits,
                                     imagefile::PngColourTag::Srgb, 1, one, error))
        << error;
    ASSERT_TRUE(imagefile::encodePng(samples, c.width, c.height, c.channels, c.bits,
                                     imagefile::PngColourTag::Srgb, 7, many, error))
        << error;
    EXPECT_EQ(one, many) << c.width << "x" << c.height << ": the same bytes on any thread count";
    // libspng, which reads the textures, and OpenImageIO, which did not write them, decode the
    // strips alike.
    const std::vector<unsigned char> spng = decodedBySpng(many);
    // Asserted before the memcmp below, which reads spng.size() bytes of the samples. A failed
    // decode gives an empty vector and stops here.
    ASSERT_EQ(spng.size(), count * static_cast<std::size_t>(c.bits / 8)) << c.width;
    EXPECT_EQ(0, std::memcmp(spng.data(), samples, spng.size()))
        << c.width << "x" << c.height << " through libspng";
    const std::string path = dir.file("w.png");
    writeFile(path, many);
    // The alpha as it is stored, not multiplied into the colour.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    ASSERT_TRUE(in) << OIIO::geterror();
    ASSERT_EQ(in->spec().width, c.width);
    ASSERT_EQ(in->spec().height, c.height);
    ASSERT_EQ(in->spec().nchannels, c.channels);
    std::vector<unsigned short> back(count);
    ASSERT_TRUE(in->read_image(0, 0, 0, c.channels, OIIO::TypeDesc::UINT16, back.data()));
    EXPECT_FALSE(in->has_error()) << in->geterror();
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i)
      wrong += back[i] != (c.bits == 8 ? samples8[i] * 257u : samples16[i]);
    EXPECT_EQ(wrong, 0u) << c.width << "x" << c.height << "x" << c.channels << " at " << c.bits
                         << " bits";
  }
}

namespace {

/// The bytes of a width x height file of `values` written through ImageFileOutput in bands of
/// `band` rows.
std::vector<unsigned char> writtenInBands(const std::string &path, int width, int height,
                                          const imagefile::OutputSettings &settings,
                                          const std::vector<float> &values, int band) {
  // The helper uses EXPECT throughout because an ASSERT cannot leave a function that returns a
  // value. After a failure it still returns whatever the file holds.
  imagefile::ImageFileOutput file;
  std::string error;
  EXPECT_TRUE(file.open(path, width, height, settings, nullptr, error)) << error;
  const std::size_t row = static_cast<std::size_t>(width) * (settings.alpha ? 4u : 3u);
  // Bands go in from the top without gaps, and the last is cut to the rows that are left. With
  // `band` equal to the height, the whole image is a single call.
  for (int y = 0; y < height; y += band)
    EXPECT_TRUE(file.writeRows(values.data() + row * static_cast<std::size_t>(y),
                               std::min(band, height - y), error))
        << error;
  EXPECT_TRUE(file.close(error)) << error;
  // The count kept while writing must match the size of the finished file on disk.
  EXPECT_EQ(file.bytes(), std::filesystem::file_size(path));
  return readFileBytes(path);
}

} // namespace

// Writes the image once in a single call and once with blocks encoded early by four threads in
// random order, and expects identical files. The file must not depend on which thread made a block
// or when it was ready.
TEST(ImageFileOutput, BlocksEncodedAheadOnManyThreadsGiveTheBytesOfOneCall) {
  TemporaryFolder dir("radialwarp_image_test");
  std::mt19937 rng(9u);
  // Values below 0 and above 1 are included, so clamping has to give the same codes on both
  // routes.
  std::uniform_real_distribution<float> noise(-0.1f, 1.2f);
  struct Case {
    FileFormat format;
    OutputDepth depth;
    bool alpha;
    int width, height;
  };
  // Several OpenEXR chunks of 16 rows, PNG strips (256 rows at 1000 RGB 8-bit pixels, 128 at
  // 1000 RGBA 16-bit ones), TIFF strips and DPX blocks of 32 rows, the last block short.
  const Case cases[] = {{FileFormat::Png, OutputDepth::UInt8, false, 1000, 1100},
                        {FileFormat::Png, OutputDepth::UInt16, true, 1000, 300},
                        {FileFormat::Exr, OutputDepth::Half, false, 301, 150},
                        {FileFormat::Exr, OutputDepth::Float, true, 77, 97},
                        {FileFormat::Tiff, OutputDepth::UInt16, true, 301, 150},
                        {FileFormat::Tiff, OutputDepth::Float, false, 77, 97},
                        {FileFormat::Dpx, OutputDepth::UInt10, false, 301, 150}};
  for (const Case &c : cases) {
    imagefile::OutputSettings settings;
    settings.format = c.format;
    settings.depth = c.depth;
    settings.alpha = c.alpha;
    const std::size_t row = static_cast<std::size_t>(c.width) * (c.alpha ? 4u : 3u);
    std::vector<float> values(row * static_cast<std::size_t>(c.height));
    for (float &v : values)
      v = noise(rng);
    const std::string path = dir.file(std::string("ahead.") + imagefile::formatName(c.format));
    // Both files use one path. The bytes of the first are read into memory before the second
    // replaces it.
    const std::vector<unsigned char> whole =
        writtenInBands(path, c.width, c.height, settings, values, c.height);

    imagefile::ImageFileOutput file;
    std::string error;
    ASSERT_TRUE(file.open(path, c.width, c.height, settings, nullptr, error)) << error;
    const int block = file.blockRows();
    // Without blocks the loop below would step by 0 and not end, so the test has to stop here.
    ASSERT_GT(block, 0) << imagefile::formatName(c.format);
    // Pieces of one or two blocks, encoded on four threads in a shuffled order; the first
    // piece's rows are left to writeRows.
    std::vector<int> tops;
    // For 150 rows in blocks of 16 the pieces start at 32, 64, 96 and 128. The last has only 22
    // rows, one whole block and one of 6.
    for (int y = 2 * block; y < c.height; y += 2 * block)
      tops.push_back(y);
    std::shuffle(tops.begin(), tops.end(), rng);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        // The atomic counter gives each index to one thread only, so no piece is encoded twice. A
        // thread ends when it draws an index past the last piece.
        for (std::size_t i = next++; i < tops.size(); i = next++) {
          std::string why;
          const int y = tops[i];
          EXPECT_TRUE(file.encodeAhead(y, std::min(2 * block, c.height - y),
                                       values.data() + row * static_cast<std::size_t>(y), why))
              << why;
        }
      });
    // All blocks must be waiting before the rows are handed on, and a std::thread that is
    // destroyed without a join ends the program.
    for (std::thread &thread : threads)
      thread.join();
    // Handed on in bands of whole pieces, as the render hands them.
    for (int y = 0; y < c.height; y += 4 * block)
      ASSERT_TRUE(file.writeRows(values.data() + row * static_cast<std::size_t>(y),
                                 std::min(4 * block, c.height - y), error))
          << error;
    ASSERT_TRUE(file.close(error)) << error;
    // Shows that the early encoding was timed apart from the work done in writeRows.
    EXPECT_GT(file.times().encodingAhead, 0.0);
    EXPECT_EQ(readFileBytes(path), whole) << imagefile::formatName(c.format);
  }
}

// The height of the bands a caller chooses must not show in the file. The single-call file is the
// reference, and bands that do not line up with the format's own blocks have to give the same
// bytes.
TEST(ImageFileOutput, BandsGiveTheBytesOfOneCall) {
  TemporaryFolder dir("radialwarp_image_test");
  // 517 rows leave a short band at the end: bands of 37 finish with 36 rows, and bands of 500 with
  // 17.
  const int width = 301, height = 517;
  std::mt19937 rng(5u);
  std::uniform_real_distribution<float> noise(-0.1f, 1.2f);
  struct Case {
    FileFormat format;
    OutputDepth depth;
    bool alpha;
  };
  const Case cases[] = {{FileFormat::Png, OutputDepth::UInt8, false},
                        {FileFormat::Png, OutputDepth::UInt16, true},
                        {FileFormat::Exr, OutputDepth::Half, false},
                        {FileFormat::Exr, OutputDepth::Float, true},
                        {FileFormat::Tiff, OutputDepth::UInt16, false}};
  for (const Case &c : cases) {
    imagefile::OutputSettings settings;
    settings.format = c.format;
    settings.depth = c.depth;
    settings.alpha = c.alpha;
    std::vector<float> values(static_cast<std::size_t>(width) * height * (c.alpha ? 4u : 3u));
    for (float &v : values)
      v = noise(rng);
    // The path is used again for every band height, so these writes also replace a finished file
    // with a new one.
    const std::string path = dir.file(std::string("out.") + imagefile::formatName(c.format));
    const std::vector<unsigned char> whole =
        writtenInBands(path, width, height, settings, values, height);
    // Bands of one row, of a few rows, and of nearly the whole image.
    for (const int band : {1, 37, 500})
      EXPECT_EQ(writtenInBands(path, width, height, settings, values, band), whole)
          << imagefile::formatName(c.format) << " in bands of " << band << " rows";
  }
}

// Twelve threads write the same values at once with thread counts from 1 to 12. The files must all
// be equal, whatever the timing and the thread count.
TEST(ImageFileOutput, OpenExrFilesWrittenOnSeveralThreadsAtOnceAgree) {
  // The frames of a sequence are written side by side, each with its own thread count, all
  // through OpenEXR's one thread pool: none may resize it under another.
  TemporaryFolder dir("radialwarp_image_test");
  const int width = 64, height = 300;
  std::mt19937 rng(9u);
  std::uniform_real_distribution<float> noise(0.0f, 4.0f);
  std::vector<float> values(static_cast<std::size_t>(width) * height * 3u);
  for (float &v : values)
    v = noise(rng);
  const int writers = 12;
  // Sized before the threads start, so each thread assigns its own element and the vector does not
  // move under them. No lock is needed.
  std::vector<std::vector<unsigned char>> written(writers);
  std::vector<std::thread> threads;
  threads.reserve(writers);
  for (int i = 0; i < writers; ++i)
    threads.emplace_back([&, i] {
      imagefile::OutputSettings settings;
      settings.format = FileFormat::Exr;
      settings.depth = OutputDepth::Half;
      // `i` is captured by value, because the loop goes on changing it while the threads run.
      // Writer 0 asks for 1 thread and writer 11 for 12.
      settings.threads = i + 1;
      // Each writer has a file of its own, so the encoder's threads are what they share, not a
      // path. 300 rows in bands of 16 make 18 full bands and one of 12 rows.
      written[i] = writtenInBands(dir.file("out" + std::to_string(i) + ".exr"), width, height,
                                  settings, values, 16);
    });
  for (std::thread &t : threads)
    t.join();
  // Starts at 1 because the file of writer 0, made with one thread, is the reference for the
  // others.
  for (int i = 1; i < writers; ++i)
    EXPECT_EQ(written[i], written[0]) << "written with " << i + 1 << " threads";
}
