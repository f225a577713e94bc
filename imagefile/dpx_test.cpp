// SPDX-License-Identifier: Apache-2.0
// DPX: this project's codec read and written against OpenImageIO's DPX reader and writer (the
// oracle), in every layout and byte order; the header's transfer characteristic and frame rate
// carried as metadata; headers that claim more than the file holds refused before allocating.

#include "image/texture.h"
#include "imagefile/dpx_header.h"
#include "imagefile/image_encoding.h"
#include "imagefile/texture_file.h"
#include "testsupport/temporary_folder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using image::Texture;
using image::TextureColorspace;
using testsupport::TemporaryFolder;

namespace {

/// A code of every size's range at each pixel and channel.
unsigned codeAt(int x, int y, int c, unsigned max) {
  // The steps of 97, 31 and 53 make neighbouring columns, rows and channels differ, so swapped
  // channels or shifted samples show up as wrong codes. The modulus is max + 1, so max itself can
  // occur. For example, (5, 2, 1) gives 485 + 62 + 53 + 7 = 607, which stays 607 at 10 bits and
  // wraps to 95 at 8.
  return static_cast<unsigned>(x * 97 + y * 31 + c * 53 + 7) % (max + 1);
}

/// The codes OpenImageIO reads from `path`: values * max, rounded; empty when it cannot.
std::vector<unsigned> oiioCodes(const std::string &path, unsigned max, OIIO::ImageSpec &spec) {
  auto in = OIIO::ImageInput::open(path);
  if (!in)
    return {};
  // The caller's spec is filled as soon as the file opens, so it is set even if reading the pixels
  // then fails; it is left alone when the file does not open.
  spec = in->spec();
  // The cast comes first so that the whole product is computed in std::size_t rather than int.
  std::vector<float> values(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, values.data()))
    return {};
  std::vector<unsigned> codes;
  codes.reserve(values.size());
  // A float holds code / max closely enough for rounding to recover the code at up to 16 bits;
  // truncating could land one below. At 10 bits, 607 / 1023 is about 0.59335 and comes back as
  // 607.
  for (const float v : values)
    codes.push_back(static_cast<unsigned>(std::lround(static_cast<double>(v) * max)));
  return codes;
}

struct Layout {
  int bits, channels;
  bool bigEndian;
};

std::string nameOf(const Layout &l) {
  return std::to_string(l.bits) + "-bit, " + std::to_string(l.channels) + " channels, " +
         (l.bigEndian ? "big" : "little") + "-endian";
}

} // namespace

TEST(DpxReader, ReadsTheCodesOpenImageIoWritesInEveryLayoutAndByteOrder) {
  TemporaryFolder dir("radialwarp_dpx_test");
  // The odd width makes some rows end inside a 32-bit word: 13 one-channel samples of 10 bits,
  // three to a word, leave a single sample in the fifth word.
  const int w = 13, h = 5;
  std::vector<Layout> layouts;
  for (const int bits : {8, 10, 12, 16})
    for (const int channels : {1, 3, 4})
      for (const bool big : {false, true})
        // OpenImageIO 2.4 reads its own 10-bit RGBA files with the samples shifted (its last
        // pixel's alpha comes back 0): not an oracle for that layout.
        if (!(bits == 10 && channels == 4))
          layouts.push_back({bits, channels, big});
  for (const Layout &l : layouts) {
    SCOPED_TRACE(nameOf(l));
    const unsigned max = (1u << l.bits) - 1;
    const std::string path = dir.file("plate.dpx");
    {
      // OpenImageIO has no 10- or 12-bit sample type, so those depths are declared as UINT16 and
      // narrowed by the BitsPerSample attribute.
      OIIO::ImageSpec spec(w, h, l.channels,
                           l.bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
      spec.attribute("oiio:BitsPerSample", l.bits);
      spec.attribute("oiio:Endian", l.bigEndian ? "big" : "little");
      spec.attribute("dpx:Transfer", "Logarithmic");
      spec.attribute("dpx:FrameRate", 24.0f);
      std::vector<float> values;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < l.channels; ++c)
            values.push_back(static_cast<float>(codeAt(x, y, c, max)) / static_cast<float>(max));
      auto out = OIIO::ImageOutput::create(path);
      // Closing is part of the assertion because the file is read back straight afterwards, and a
      // failure while finishing it would otherwise look like a reader error.
      ASSERT_TRUE(out && out->open(path, spec) &&
                  out->write_image(OIIO::TypeDesc::FLOAT, values.data()) && out->close());
    }
    OIIO::ImageSpec spec;
    const std::vector<unsigned> oracle = oiioCodes(path, max, spec);
    ASSERT_FALSE(oracle.empty());
    Texture t;
    std::string error;
    imagefile::ImageMetadata metadata;
    ASSERT_TRUE(
        imagefile::readTextureFile(path, TextureColorspace::Auto, t, error, {}, &metadata, true))
        << error;
    ASSERT_EQ(t.width(), w);
    ASSERT_EQ(t.height(), h);
    // The 10- and 12-bit codes have no texel type of their own here and arrive in 16-bit texels.
    EXPECT_EQ(t.type(), l.bits == 8 ? image::TexelType::UInt8 : image::TexelType::UInt16);
    EXPECT_EQ(t.encoding(), image::TexelEncoding::Linear) << "code values as the data";
    // Alpha is not counted as a channel: a four-channel file gives a three-channel texture plus a
    // separate alpha texture, which is why the loop below takes c == 3 from channel 0 of
    // t.alpha().
    EXPECT_EQ(t.channels(), l.channels == 1 ? 1 : 3);
    EXPECT_EQ(t.alpha() != nullptr, l.channels == 4);
    // Mismatches are counted and checked once after the loops, so a broken layout gives one
    // failure with a total instead of one for each sample.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < l.channels; ++c) {
          const double value = c == 3 ? t.alpha()->linearValue(x, y, 0) : t.linearValue(x, y, c);
          // Scaling by the file's own max works only if full code reads as 1.0, so this also
          // checks that 10- and 12-bit samples are normalised by 1023 and 4095, not by 65535.
          const unsigned code = static_cast<unsigned>(std::lround(value * max));
          const unsigned expected = oracle[(static_cast<std::size_t>(y) * w + x) * l.channels + c];
          // The oracle is itself held to the generated pattern, so a layout that OpenImageIO
          // misreads fails here instead of being blamed on our reader.
          EXPECT_EQ(expected, codeAt(x, y, c, max)) << "OpenImageIO's own reading";
          wrong += code != expected;
        }
    EXPECT_EQ(wrong, 0);
    const imagefile::ImageMetadata::Attribute *transfer = metadata.find("dpx:Transfer");
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->value, "Logarithmic");
    const imagefile::ImageMetadata::Attribute *rate = metadata.find("dpx:FrameRate");
    ASSERT_NE(rate, nullptr);
    float fps = 0;
    // The size must be asserted before the copy below, which reads four bytes from the value
    // whatever its length.
    ASSERT_EQ(rate->value.size(), 4u);
    std::memcpy(&fps, rate->value.data(), 4); // little-endian, as OpenEXR keeps a float
    EXPECT_EQ(fps, 24.0f);
  }
}

TEST(DpxWriter, OpenImageIoReadsTheCodesAndTheTransferAndFrameRateWritten) {
  TemporaryFolder dir("radialwarp_dpx_test");
  const int w = 11, h = 4;
  for (const auto &[depth, bits] :
       std::vector<std::pair<imagefile::OutputDepth, int>>{{imagefile::OutputDepth::UInt8, 8},
                                                           {imagefile::OutputDepth::UInt10, 10},
                                                           {imagefile::OutputDepth::UInt12, 12},
                                                           {imagefile::OutputDepth::UInt16, 16}}) {
    for (const bool alpha : {false, true}) {
      if (bits == 10 && alpha)
        continue; // OpenImageIO 2.4 misreads 10-bit RGBA (see above)
      SCOPED_TRACE(std::to_string(bits) + (alpha ? "-bit RGBA" : "-bit RGB"));
      const unsigned max = (1u << bits) - 1;
      const int channels = alpha ? 4 : 3;
      std::vector<float> values;
      // Colour follows the pattern but alpha is opaque everywhere: with an alpha of 1,
      // premultiplied and straight colour are equal, so the expected codes hold whichever form the
      // encoder works in.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < channels; ++c)
            values.push_back(
                c == 3 ? 1.0f : static_cast<float>(codeAt(x, y, c, max)) / static_cast<float>(max));
      imagefile::OutputSettings settings;
      settings.format = imagefile::FileFormat::Dpx;
      settings.depth = depth;
      settings.alpha = alpha;
      ASSERT_FALSE(settings.srgb()) << "DPX's code values are written as rendered";
      imagefile::ImageMetadata metadata;
      // The writer's own defaults are linear or user-defined, so reading this name back proves
      // that the metadata replaced them.
      metadata.setText("dpx:Transfer", "Printing density");
      const float fps = 23.976f;
      // The frame rate travels as the four raw bytes of a float, the same form in which the reader
      // test above receives it.
      std::string bytes(4, '\0');
      std::memcpy(&bytes[0], &fps, 4);
      metadata.attributes.push_back({"dpx:FrameRate", "float", bytes});
      std::vector<unsigned char> file;
      std::string error;
      ASSERT_TRUE(imagefile::encodePixels(values.data(), w, h, settings, file, error, &metadata))
          << error;
      const std::string path = dir.file("out.dpx");
      testsupport::writeFile(path, file);
      OIIO::ImageSpec spec;
      const std::vector<unsigned> codes = oiioCodes(path, max, spec);
      // Equal sizes also rule out the empty result of a failed read, and keep the index arithmetic
      // below within the pattern's image.
      ASSERT_EQ(codes.size(), values.size()) << OIIO::geterror();
      EXPECT_EQ(spec.nchannels, channels);
      EXPECT_EQ(spec.get_int_attribute("oiio:BitsPerSample"), bits);
      EXPECT_EQ(spec.get_string_attribute("dpx:Transfer"), "Printing density");
      EXPECT_EQ(spec.get_float_attribute("dpx:FrameRate"), fps);
      int wrong = 0;
      // The flat index is split back into pixel and channel. With 3 channels and w = 11, i = 82 is
      // pixel 27 and channel 1, and pixel 27 is x = 5, y = 2. The remainder 3, which stands for
      // opaque alpha, arises only with four channels.
      for (std::size_t i = 0; i < codes.size(); ++i)
        wrong += codes[i] != (i % channels == 3 ? max
                                                : codeAt(static_cast<int>(i / channels % w),
                                                         static_cast<int>(i / channels / w),
                                                         static_cast<int>(i % channels), max));
      EXPECT_EQ(wrong, 0);
      // And back through our reader: the same codes.
      Texture t;
      ASSERT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, t, error)) << error;
      EXPECT_EQ(std::lround(t.linearValue(5, 2, 1) * max), codeAt(5, 2, 1, max));
    }
  }
}

TEST(DpxReader, RefusesHeadersThatClaimMoreThanTheFileHolds) {
  TemporaryFolder dir("radialwarp_dpx_test");
  // A valid 10-bit RGB file of 4x2 pixels, written by our writer, then patched.
  std::vector<float> values(std::size_t{24}, 0.5f); // 4x2 RGB
  imagefile::OutputSettings settings;
  settings.format = imagefile::FileFormat::Dpx;
  settings.depth = imagefile::OutputDepth::UInt10;
  std::vector<unsigned char> good;
  std::string error;
  ASSERT_TRUE(imagefile::encodePixels(values.data(), 4, 2, settings, good, error)) << error;
  // The header takes 2048 bytes, and each of the two rows holds four pixels of one 32-bit word, 16
  // bytes. The offsets patched below rely on this layout.
  ASSERT_EQ(good.size(), 2048u + 2 * 16);
  // Writes a copy of the good file cut to `keep` bytes, with one 32-bit field at `at` replaced,
  // and returns its path. Each case thus differs from a readable file in one field or in its
  // length.
  const auto patched = [&](const std::string &name, std::size_t at, std::uint32_t value,
                           std::size_t keep) {
    std::vector<unsigned char> bytes(good.begin(),
                                     good.begin() + static_cast<std::ptrdiff_t>(keep));
    // The most significant byte goes first because our writer makes big-endian files. A field that
    // would not fit in the kept bytes is left unpatched.
    for (int i = 0; i < 4 && at + 4 <= bytes.size(); ++i)
      bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    std::string path = dir.file(name);
    testsupport::writeFile(path, bytes);
    return path;
  };
  struct Case {
    std::string path;
    std::string message; ///< after "<path>: "
  };
  // The cases that patch offset 0 write the magic number already there, so only their length
  // changes. At 800 four one-byte fields change together: 0x3200000B keeps descriptor 50 (RGB) but
  // asks for 11 bits, while 0x6400000A keeps 10 bits but asks for descriptor 100.
  const std::vector<Case> cases = {
      // 16000x16000 pixels (within the limits) in a 2 KB file: refused before any allocation.
      {patched("wide.dpx", 772, 16000, good.size()), "truncated DPX file (16000x2 pixels"},
      {patched("tall.dpx", 776, 16000, good.size()), "truncated DPX file (4x16000 pixels"},
      {patched("cut.dpx", 0, 0x53445058, good.size() - 1), "truncated DPX file (4x2 pixels"},
      {patched("offset.dpx", 808, 0xFFFFFFF0u, good.size()), "truncated DPX file"},
      {patched("header.dpx", 0, 0x53445058, 1000), "truncated or corrupt DPX header"},
      {patched("signed.dpx", 780, 1, good.size()), "unsupported DPX image layout (signed"},
      {patched("bits.dpx", 800, 0x3200000B, good.size()),
       "unsupported DPX image layout (11-bit samples, packing 1)"},
      {patched("descriptor.dpx", 800, 0x6400000A, good.size()),
       "unsupported DPX image layout (descriptor 100"},
  };
  for (const Case &c : cases) {
    Texture t;
    EXPECT_FALSE(imagefile::readTextureFile(c.path, TextureColorspace::Auto, t, error)) << c.path;
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the path and the expected reason; the rest of the text is free.
    EXPECT_EQ(error.rfind(c.path + ": " + c.message, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // The element's data offset is used; the file's generic one is only a fallback.
  Texture t;
  // Zeroing the four bytes at 4 clears the generic offset, while the element's own at 808 stays as
  // written.
  EXPECT_TRUE(imagefile::readTextureFile(patched("fine.dpx", 4, 0, good.size()),
                                         TextureColorspace::Auto, t, error))
      << error;
}

TEST(DpxHeader, EveryLayoutPacksAndUnpacksItsCodesInEitherByteOrder) {
  struct Case {
    int bits, packing;
    std::uint64_t rowBytes; ///< of 5 RGB pixels
  };
  // Five RGB pixels are 15 samples. Ten-bit samples go three to a word, giving 5 words or 20
  // bytes. Packed 12-bit samples need 180 bits, rounded up to six words or 24 bytes, and filled
  // ones take two bytes each, 30. The 8- and 16-bit rows are not padded to whole words.
  const Case cases[] = {{8, 1, 15},  {10, 0, 20}, {10, 1, 20}, {10, 2, 20},
                        {12, 0, 24}, {12, 1, 30}, {12, 2, 30}, {16, 1, 30}};
  for (const Case &c : cases)
    for (const bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(c.bits) + "-bit, packing " + std::to_string(c.packing) +
                   (big ? ", big-endian" : ", little-endian"));
      imagefile::DpxHeader h;
      h.bigEndian = big;
      h.width = 5;
      h.bits = static_cast<std::uint8_t>(c.bits);
      h.packing = static_cast<std::uint16_t>(c.packing);
      ASSERT_EQ(h.rowBytes(), c.rowBytes);
      std::vector<std::uint16_t> codes(15), back(15);
      for (int i = 0; i < 15; ++i)
        codes[i] = static_cast<std::uint16_t>(codeAt(i, 0, i % 3, h.maxCode()));
      // The pattern stays below 1400 for the other samples, so at 12 and 16 bits it never reaches
      // the high codes; this one sets every bit of a sample, the last in the row.
      codes[14] = static_cast<std::uint16_t>(h.maxCode());
      std::vector<unsigned char> row(c.rowBytes);
      imagefile::packDpxRow(h, codes.data(), row.data());
      imagefile::unpackDpxRow(h, row.data(), back.data());
      // A round trip alone would also pass if packing and unpacking shared the same wrong layout,
      // hence the fixed words checked after the loops.
      EXPECT_EQ(back, codes);
    }
  // The layouts as the standard draws them: 10 bits method A, R G B from the top of a word with
  // two bits of padding below; 12 bits method A in the top of 16-bit words.
  imagefile::DpxHeader ten;
  ten.width = 1;
  // Only the width is set, so depth, packing and byte order are DpxHeader's defaults. Read
  // big-endian the word is 0xFFC00800: its top ten bits are 1023, the next ten 0, and the ten
  // above the padding 0x200, or 512.
  const unsigned char word[4] = {0xFF, 0xC0, 0x08, 0x00}; // 1023, 0, 512
  std::uint16_t rgb[3];
  imagefile::unpackDpxRow(ten, word, rgb);
  EXPECT_EQ(rgb[0], 1023);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 512);
  imagefile::DpxHeader twelve = ten;
  twelve.bits = 12;
  twelve.bigEndian = false;
  // The little-endian words are 0xFFF0, 0x0010 and 0x8000; dropping the four padding bits at the
  // bottom of each leaves 0xFFF, 1 and 0x800.
  const unsigned char words[6] = {0xF0, 0xFF, 0x10, 0x00, 0x00, 0x80}; // 4095, 1, 2048
  imagefile::unpackDpxRow(twelve, words, rgb);
  EXPECT_EQ(rgb[0], 4095);
  EXPECT_EQ(rgb[1], 1);
  EXPECT_EQ(rgb[2], 2048);
}
