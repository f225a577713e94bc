// SPDX-License-Identifier: Apache-2.0
// Texture files made byte by byte or through the formats' own libraries, for what the readers
// must get right beyond the common layouts: TIFF's white-is-zero grey, PNG transparency chunks,
// damage that a codec inside TIFF reports only as a warning, headers that cost their readers far
// more than their size.

#include "imagefile/byte_sink.h"
#include "imagefile/byte_source.h"
#include "imagefile/image_reader.h"
#include "imagefile/image_writer.h"
#include "imagefile/texture_file.h"
#include "testsupport/crafted_bytes.h"
#include "testsupport/temporary_folder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <jpeglib.h>
#include <random>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using image::TexelType;
using image::Texture;
using image::TextureColorspace;
using testsupport::littleEndian;
using testsupport::pngChunk;
using testsupport::readFile;
using testsupport::TemporaryFolder;
using testsupport::writeFile;

namespace {

/// The texture `path` reads as, with its alpha; fails the test when it does not read.
Texture read(const std::string &path) {
  Texture t;
  std::string error;
  EXPECT_TRUE(
      imagefile::readTextureFile(path, TextureColorspace::Auto, t, error, {}, nullptr, true))
      << error;
  return t;
}

/// Samples of a texture of 8- or 16-bit texels, as numbers.
std::vector<unsigned> samples(const Texture &t) {
  std::vector<unsigned> out;
  const std::size_t n = t.byteSize() / (t.type() == TexelType::UInt8 ? 1 : 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (t.type() == TexelType::UInt8) {
      out.push_back(static_cast<const unsigned char *>(t.data())[i]);
    } else {
      std::uint16_t v;
      std::memcpy(&v, static_cast<const unsigned char *>(t.data()) + 2 * i, 2);
      out.push_back(v);
    }
  }
  return out;
}

/// A TIFF of `width` x `rows` pixels of `channels` samples, `bits` each, written through libtiff
/// as `photometric` with `compression`, in strips of `rowsPerStrip` rows; pixel values from
/// `value`.
void writeTiff(const std::string &path, int width, int rows, int channels, int bits,
               int photometric, int compression, int rowsPerStrip,
               unsigned (*value)(int x, int y, int c)) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(channels));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(photometric));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(compression));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
  if (channels == 2 || channels == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const std::size_t bytes = static_cast<std::size_t>(bits / 8);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * channels * bytes);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        const unsigned v = value(x, y, c);
        unsigned char *p = row.data() + (static_cast<std::size_t>(x) * channels + c) * bytes;
        if (bytes == 1) {
          *p = static_cast<unsigned char>(v);
        } else {
          const auto v16 = static_cast<std::uint16_t>(v);
          std::memcpy(p, &v16, 2);
        }
      }
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 1);
  }
  TIFFClose(tif);
}

/// The little-endian TIFF with its last strip's byte count halved: the strip cut short.
std::string withLastStripCut(std::string tiff) {
  const std::size_t ifd = littleEndian(tiff, 4, 4);
  const std::uint32_t entries = littleEndian(tiff, ifd, 2);
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t at = ifd + 2 + std::size_t{12} * e;
    if (littleEndian(tiff, at, 2) != 279) // StripByteCounts
      continue;
    const std::uint32_t type = littleEndian(tiff, at + 2, 2), count = littleEndian(tiff, at + 4, 4);
    const std::size_t width = type == 3 ? 2 : 4;
    const std::size_t values = count * width <= 4 ? at + 8 : littleEndian(tiff, at + 8, 4);
    const std::size_t last = values + (count - 1) * width;
    const std::uint32_t cut = littleEndian(tiff, last, static_cast<int>(width)) / 2;
    for (std::size_t i = 0; i < width; ++i)
      tiff[last + i] = static_cast<char>((cut >> (8 * i)) & 0xFF);
  }
  return tiff;
}

/// A PNG of `width` x 1 pixels: IHDR of the depth and colour type, the chunks `before` the
/// image data, then the row of `samples` (big-endian as PNG stores them) unfiltered.
std::string png(int width, int depth, int colourType, const std::string &before,
                const std::string &samples) {
  std::string ihdr;
  for (const std::uint32_t v : {static_cast<std::uint32_t>(width), std::uint32_t{1}})
    for (int i = 3; i >= 0; --i)
      ihdr += static_cast<char>((v >> (8 * i)) & 0xFF);
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(colourType);
  ihdr += std::string(3, '\0');
  const std::string raw = std::string(1, '\0') + samples;
  uLongf size = compressBound(raw.size());
  std::string idat(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef *>(idat.data()), &size,
                     reinterpret_cast<const Bytef *>(raw.data()), raw.size()),
            Z_OK);
  idat.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + before +
         pngChunk("IDAT", idat) + pngChunk("IEND", "");
}

/// What OpenImageIO reads from `path`: its channel count and its samples at the file's depth,
/// the colour as stored (not multiplied by alpha).
std::vector<unsigned> oiioSamples(const std::string &path, int &channels, bool sixteen) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  EXPECT_TRUE(in) << path;
  if (!in)
    return {};
  const OIIO::ImageSpec &spec = in->spec();
  channels = spec.nchannels;
  const std::size_t n = static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels;
  std::vector<unsigned> out;
  if (sixteen) {
    std::vector<std::uint16_t> v(n);
    EXPECT_TRUE(in->read_image(0, 0, 0, -1, OIIO::TypeDesc::UINT16, v.data()));
    out.assign(v.begin(), v.end());
  } else {
    std::vector<unsigned char> v(n);
    EXPECT_TRUE(in->read_image(0, 0, 0, -1, OIIO::TypeDesc::UINT8, v.data()));
    out.assign(v.begin(), v.end());
  }
  return out;
}

/// This thread's read system calls so far ("syscr" of /proc/thread-self/io), or bytes read
/// ("rchar"): the thread's own, so that a sanitizer runtime's reads on threads of its own do not
/// count.
std::uint64_t threadReads(const char *field = "syscr") {
  std::ifstream in("/proc/thread-self/io");
  std::string name;
  std::uint64_t value = 0;
  while (in >> name >> value)
    if (name == std::string(field) + ":")
      return value;
  ADD_FAILURE() << "no " << field << " in /proc/thread-self/io";
  return 0;
}

/// A progressive grey JPEG of `side` x `side` pixels of noise (fixed seed): libjpeg's usual
/// scans, or with `manyScans` every coefficient in a band of its own refined bit by bit (515
/// scans, each consistent with those before it).
std::string progressiveJpeg(int side, bool manyScans) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char *bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &bytes, &size);
  cinfo.image_width = static_cast<JDIMENSION>(side);
  cinfo.image_height = static_cast<JDIMENSION>(side);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  std::vector<jpeg_scan_info> script;
  if (manyScans) {
    const auto scan = [&](int ss, int se, int ah, int al) {
      jpeg_scan_info s{};
      s.comps_in_scan = 1;
      s.component_index[0] = 0;
      s.Ss = ss;
      s.Se = se;
      s.Ah = ah;
      s.Al = al;
      script.push_back(s);
    };
    scan(0, 0, 0, 10);
    for (int bit = 10; bit > 0; --bit)
      scan(0, 0, bit, bit - 1);
    for (int k = 1; k < 64; ++k) {
      scan(k, k, 0, 7);
      for (int bit = 7; bit > 0; --bit)
        scan(k, k, bit, bit - 1);
    }
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  } else {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::mt19937 rng(11u);
  std::vector<unsigned char> row(static_cast<std::size_t>(side));
  while (cinfo.next_scanline < cinfo.image_height) {
    for (unsigned char &v : row)
      v = static_cast<unsigned char>(rng() & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char *>(bytes), size);
  jpeg_destroy_compress(&cinfo);
  std::free(bytes);
  return out;
}

} // namespace

TEST(CraftedJpeg, DecodingStopsAtTheFirstDamagedScan) {
  // The last scan of a progressive file, repeated: libjpeg warns at the first repeat and would
  // decode every one after it.
  TemporaryFolder dir("radialwarp_crafted_test");
  const std::string jpeg = progressiveJpeg(256, false);
  const std::size_t last = jpeg.rfind("\xff\xda"), end = jpeg.rfind("\xff\xd9");
  ASSERT_NE(last, std::string::npos);
  std::string repeated = jpeg.substr(0, end);
  while (repeated.size() < (std::size_t{4} << 20))
    repeated += jpeg.substr(last, end - last);
  repeated += jpeg.substr(end);
  const std::string path = dir.file("repeated.jpg");
  writeFile(path, repeated);
  const std::uint64_t before = threadReads("rchar");
  Texture t;
  std::string error;
  EXPECT_FALSE(imagefile::readTextureFile(path, TextureColorspace::Auto, t, error));
  const std::uint64_t read = threadReads("rchar") - before;
  EXPECT_EQ(error, path + ": truncated or corrupt image file (Inconsistent progression sequence "
                          "for component 0 coefficient 1)");
  EXPECT_LT(read, repeated.size() / 8) << "bytes read of " << repeated.size();
}

TEST(CraftedJpeg, AFileOfMoreThan500ScansIsRefused) {
  TemporaryFolder dir("radialwarp_crafted_test");
  const std::string path = dir.file("scans.jpg");
  writeFile(path, progressiveJpeg(64, true));
  Texture t;
  std::string error;
  EXPECT_FALSE(imagefile::readTextureFile(path, TextureColorspace::Auto, t, error));
  EXPECT_EQ(error, path + ": truncated or corrupt image file (more than 500 scans)");
  // The same image in libjpeg's usual ten scans reads.
  writeFile(path, progressiveJpeg(64, false));
  EXPECT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, t, error)) << error;
}

TEST(CraftedExr, ALargeHeaderAttributeIsReadInFewSystemCalls) {
  TemporaryFolder dir("radialwarp_crafted_test");
  const std::string path = dir.file("note.exr");
  OIIO::ImageSpec spec(8, 4, 3, OIIO::TypeDesc::HALF);
  const std::string note(1 << 20, 'n');
  spec.attribute("note", note);
  std::vector<float> pixels(std::size_t{8} * 4 * 3, 0.25f);
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, spec) &&
              out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close());
  const std::uint64_t before = threadReads();
  Texture t;
  std::string error;
  imagefile::ImageMetadata metadata;
  ASSERT_TRUE(imagefile::readTextureFile(path, TextureColorspace::Auto, t, error, {}, &metadata))
      << error;
  const std::uint64_t calls = threadReads() - before;
  ASSERT_NE(metadata.find("note"), nullptr);
  EXPECT_EQ(metadata.find("note")->value, note);
  // OpenEXR reads a string a byte at a time; a read of the file each time would be a million.
  EXPECT_LT(calls, 1000u);
}

TEST(CraftedTiff, WhiteIsZeroGreyReadsAsThePictureNotItsNegative) {
  TemporaryFolder dir("radialwarp_crafted_test");
  const std::string grey8 = dir.file("white8.tif"), grey16 = dir.file("white16.tif"),
                    withAlpha = dir.file("white8a.tif");
  writeTiff(grey8, 4, 1, 1, 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 1,
            [](int x, int, int) { return 2u * static_cast<unsigned>(x); });
  writeTiff(grey16, 2, 1, 1, 16, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 1,
            [](int x, int, int) { return 2u * static_cast<unsigned>(x); });
  // The alpha is not a colour: it keeps its values.
  writeTiff(withAlpha, 2, 1, 2, 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 1,
            [](int x, int, int c) { return c == 0 ? 10u : 100u + static_cast<unsigned>(x); });
  EXPECT_EQ(samples(read(grey8)), (std::vector<unsigned>{255, 253, 251, 249}));
  EXPECT_EQ(samples(read(grey16)), (std::vector<unsigned>{65535, 65533}));
  const Texture t = read(withAlpha);
  EXPECT_EQ(samples(t), (std::vector<unsigned>{245, 245}));
  ASSERT_NE(t.alpha(), nullptr);
  EXPECT_EQ(samples(*t.alpha()), (std::vector<unsigned>{100, 101}));
}

TEST(CraftedTiff, AStripCutShortIsRefusedWhateverItsCompression) {
  TemporaryFolder dir("radialwarp_crafted_test");
  struct Case {
    const char *name;
    int compression;
  };
  const Case cases[] = {{"jpeg.tif", COMPRESSION_JPEG},
                        {"zip.tif", COMPRESSION_ADOBE_DEFLATE},
                        {"lzw.tif", COMPRESSION_LZW},
                        {"packbits.tif", COMPRESSION_PACKBITS}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = dir.file(std::string("whole-") + c.name), cut = dir.file(c.name);
    writeTiff(whole, 64, 64, 3, 8,
              c.compression == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB,
              c.compression, 32, [](int x, int y, int ch) {
                return static_cast<unsigned>((x * 37 + y * 91 + ch * 50) % 256);
              });
    read(whole);
    writeFile(cut, withLastStripCut(readFile(whole)));
    Texture t;
    std::string error;
    EXPECT_FALSE(imagefile::readTextureFile(cut, TextureColorspace::Auto, t, error));
    EXPECT_EQ(error.rfind(cut + ": truncated or corrupt image file (", 0), 0u) << error;
  }
}

/// The header of the image file `bytes`, as its reader gives it; fails the test when it does not
/// read.
imagefile::ImageFileInfo headerOf(const std::vector<unsigned char> &bytes) {
  const imagefile::ByteSource source = imagefile::ByteSource::memory(bytes.data(), bytes.size());
  const std::unique_ptr<imagefile::ImageReader> reader = imagefile::makeImageReader(source);
  imagefile::ImageFileInfo info;
  std::string why;
  EXPECT_TRUE(reader && reader->readInfo(info, why)) << why;
  return info;
}

/// A 2x1 RGB TIFF of `depth` from this project's writer, its colour tagged `tag` and named `name`.
std::vector<unsigned char> ourTiff(imagefile::OutputDepth depth, imagefile::ImageFileSpec::Tag tag,
                                   const std::string &name) {
  imagefile::ImageFileSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.depth = depth;
  spec.tag = tag;
  spec.colour.name = name;
  imagefile::MemorySink sink;
  const std::unique_ptr<imagefile::ImageWriter> writer = imagefile::makeTiffWriter();
  const std::vector<float> floats(6, 0.5f);
  const std::vector<std::uint16_t> words(6, 32768);
  std::string why;
  EXPECT_TRUE(writer->open(spec, sink, why) &&
              writer->writeRows(depth == imagefile::OutputDepth::Float
                                    ? static_cast<const void *>(floats.data())
                                    : static_cast<const void *>(words.data()),
                                1, why) &&
              writer->close(why))
      << why;
  return sink.bytes();
}

/// A 2x1 float RGB TIFF from OpenImageIO, with `colourSpace` as its oiio:ColorSpace unless
/// empty.
std::vector<unsigned char> openImageIoTiff(const TemporaryFolder &dir,
                                           const std::string &colourSpace) {
  const std::string path = dir.file("oiio.tif");
  OIIO::ImageSpec spec(2, 1, 3, OIIO::TypeDesc::FLOAT);
  if (!colourSpace.empty())
    spec.attribute("oiio:ColorSpace", colourSpace);
  const std::vector<float> values(6, 0.5f);
  auto out = OIIO::ImageOutput::create(path);
  EXPECT_TRUE(out && out->open(path, spec) &&
              out->write_image(OIIO::TypeDesc::FLOAT, values.data()) && out->close());
  const std::string bytes = readFile(path);
  return {bytes.begin(), bytes.end()};
}

TEST(CraftedTiff, ColourTagsOfOurFilesAndOpenImageIosAreTakenBack) {
  TemporaryFolder dir("radialwarp_crafted_test");
  using Depth = imagefile::OutputDepth;
  using Tag = imagefile::ImageFileSpec::Tag;
  const struct {
    const char *what;
    std::vector<unsigned char> bytes;
    std::string named;
    bool srgb;
    std::string openImageIoNames; // OpenImageIO's oiio:ColorSpace of the file
  } cases[] = {
      {"ours, a name XML must escape",
       ourTiff(Depth::UInt16, Tag::Linear, "Lin &amp; <wide> \"gamut\""),
       "Lin &amp; <wide> \"gamut\"", false, "Lin &amp; <wide> \"gamut\""},
      {"ours, a log space", ourTiff(Depth::UInt16, Tag::None, "S-Log3 S-Gamut3"), "S-Log3 S-Gamut3",
       false, "S-Log3 S-Gamut3"},
      {"ours, float sRGB", ourTiff(Depth::Float, Tag::Srgb, "sRGB - Texture"), "", true, "sRGB"},
      {"ours, data", ourTiff(Depth::Float, Tag::None, ""), "", false, ""},
      {"OpenImageIO's, float sRGB", openImageIoTiff(dir, "sRGB"), "", true, "sRGB"},
      {"OpenImageIO's, float untagged", openImageIoTiff(dir, ""), "", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const imagefile::ImageFileInfo info = headerOf(c.bytes);
    EXPECT_EQ(info.namedColourSpace, c.named);
    EXPECT_EQ(info.taggedSrgb, c.srgb);
    EXPECT_TRUE(info.floatingPoint || info.type == TexelType::UInt16);
    // And as OpenImageIO's XML parser reads the same bytes.
    const std::string path = dir.file("tagged.tif");
    writeFile(path, c.bytes);
    auto in = OIIO::ImageInput::open(path);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().get_string_attribute("oiio:ColorSpace"), c.openImageIoNames);
  }
}

TEST(CraftedTiff, ADamagedExifDirectoryLeavesTheImageReadableAndUntagged) {
  TemporaryFolder dir("radialwarp_crafted_test");
  const std::string good = dir.file("exif.tif"), past = dir.file("exif-past-end.tif"),
                    garbage = dir.file("exif-in-pixels.tif");
  const std::vector<unsigned char> ours =
      ourTiff(imagefile::OutputDepth::Float, imagefile::ImageFileSpec::Tag::Srgb, "sRGB");
  writeFile(good, ours);
  ASSERT_TRUE(headerOf(ours).taggedSrgb);
  // The pointer to the EXIF directory (tag 0x8769 of the image's directory) is moved past the
  // file's end, or onto the pixels' bytes (the EXIF directory is 18 bytes after the header).
  const std::string bytes(ours.begin(), ours.end());
  const std::uint32_t directory = littleEndian(bytes, 4, 4);
  std::size_t entry = 0;
  for (std::uint32_t i = 0; i < littleEndian(bytes, directory, 2); ++i)
    if (littleEndian(bytes, directory + 2 + 12 * i, 2) == 0x8769)
      entry = directory + 2 + 12 * i;
  ASSERT_NE(entry, 0u);
  for (const auto &[path, offset] :
       {std::pair<std::string, std::uint32_t>{past, 0x7FFFFFF0u}, {garbage, 8u + 18u}}) {
    SCOPED_TRACE(path);
    std::string damaged = bytes;
    for (int b = 0; b < 4; ++b)
      damaged[entry + 8 + b] = static_cast<char>((offset >> (8 * b)) & 0xFFu);
    writeFile(path, damaged);
    const imagefile::ImageFileInfo info =
        headerOf(std::vector<unsigned char>(damaged.begin(), damaged.end()));
    EXPECT_FALSE(info.taggedSrgb);
    const Texture t = read(path);
    ASSERT_EQ(t.width(), 2);
    EXPECT_EQ(t.linearValue(1, 0, 2), 0.5f); // float, read as linear
  }
  EXPECT_NEAR(read(good).linearValue(1, 0, 2), 0.214041f, 1e-6); // 0.5 through the sRGB curve
}

TEST(CraftedPng, TransparencyChunksAreAlphaAsOpenImageIoReadsThem) {
  TemporaryFolder dir("radialwarp_crafted_test");
  struct Case {
    const char *name;
    std::string bytes;
    int channels; ///< of the texture
    bool sixteen;
  };
  const std::string plte = pngChunk("PLTE", std::string("\xff\x00\x00\x00\xff\x00\x10\x20\x30", 9));
  const Case cases[] = {
      // Palette entries 0 and 1 transparent and half so, entry 2 opaque (no tRNS entry).
      {"palette.png",
       png(4, 8, 3, plte + pngChunk("tRNS", std::string("\x00\x80", 2)),
           std::string("\x00\x01\x02\x01", 4)),
       3, false},
      // Grey 0x10 is transparent.
      {"grey.png", png(3, 8, 0, pngChunk("tRNS", std::string("\x00\x10", 2)), "\x10\x20\x10"), 1,
       false},
      {"grey16.png",
       png(2, 16, 0, pngChunk("tRNS", std::string("\x12\x34", 2)),
           std::string("\x12\x34\x12\x35", 4)),
       1, true},
      // RGB (1, 2, 3) is transparent.
      {"rgb.png",
       png(2, 8, 2, pngChunk("tRNS", std::string("\x00\x01\x00\x02\x00\x03", 6)),
           std::string("\x01\x02\x03\x01\x02\x04", 6)),
       3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    writeFile(path, c.bytes);
    const Texture t = read(path);
    ASSERT_EQ(t.channels(), c.channels);
    ASSERT_NE(t.alpha(), nullptr) << "the transparency chunk gives alpha";
    int oiioChannels = 0;
    const std::vector<unsigned> expected = oiioSamples(path, oiioChannels, c.sixteen);
    ASSERT_EQ(oiioChannels, c.channels + 1);
    const std::vector<unsigned> colour = samples(t), alpha = samples(*t.alpha());
    std::vector<unsigned> ours;
    for (std::size_t p = 0; p < alpha.size(); ++p) {
      for (int k = 0; k < c.channels; ++k)
        ours.push_back(colour[p * static_cast<std::size_t>(c.channels) + k]);
      ours.push_back(alpha[p]);
    }
    EXPECT_EQ(ours, expected);
  }
}

TEST(CraftedPng, ACompressedTextInflatesToItsTextAndABombIsRefused) {
  TemporaryFolder dir("radialwarp_crafted_test");
  const auto ztxt = [](const std::string &keyword, std::size_t bytes) {
    const std::string text(bytes, 'x');
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                        reinterpret_cast<const Bytef *>(text.data()), text.size(), 9),
              Z_OK);
    packed.resize(size);
    return pngChunk("zTXt", keyword + std::string(2, '\0') + packed);
  };
  // A megabyte of text in a file of about a kilobyte: valid, and read whole.
  const std::string small = dir.file("text.png");
  writeFile(small, png(4, 8, 0, ztxt("Comment", 1000000), "\x10\x20\x30\x40"));
  EXPECT_LT(readFile(small).size(), 1200u);
  Texture t;
  std::string error;
  imagefile::ImageMetadata metadata;
  ASSERT_TRUE(imagefile::readTextureFile(small, TextureColorspace::Auto, t, error, {}, &metadata))
      << error;
  ASSERT_NE(metadata.find("Comment"), nullptr);
  EXPECT_EQ(metadata.find("Comment")->value, std::string(1000000, 'x'));
  // One that inflates past what the reader keeps of a file's text (64 MiB) is refused.
  const std::string bomb = dir.file("bomb.png");
  writeFile(bomb, png(4, 8, 0, ztxt("Comment", std::size_t{80} << 20), "\x10\x20\x30\x40"));
  EXPECT_FALSE(imagefile::readTextureFile(bomb, TextureColorspace::Auto, t, error, {}, &metadata));
  EXPECT_EQ(error.rfind(bomb + ": truncated or corrupt image file", 0), 0u) << error;
}
