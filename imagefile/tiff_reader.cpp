// SPDX-License-Identifier: Apache-2.0
// TIFF through libtiff: strips or tiles decoded one at a time into a buffer whose size the header
// gives (and which is checked before it is allocated), then copied into the caller's pixels.
#include "imagefile/image_reader.h"

#include "imagefile/tiff_client.h"
#include "imagefile/tiff_text_tags.h"

#include <tiffio.h>

#include <Imath/half.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace imagefile {
namespace {

// libtiff passes this back as the handle of the procedures below, so it carries the state between
// their calls. The reader never clears `error`: whatever libtiff reports while the header is read
// stays there and makes readPixels fail later, except what readExifColourSpace takes back.
struct Client {
  const ByteSource *source = nullptr;
  std::uint64_t position = 0;
  std::string error; ///< libtiff's first error (or warning about damage), one line
};

// A count of zero or less is answered before the cast to std::size_t, which would turn a negative
// count into a huge one. The position moves by what was read, not by what was asked, so a short
// read leaves it right after the last byte delivered.
tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t n) {
  auto *c = static_cast<Client *>(handle);
  if (n <= 0)
    return 0;
  const std::size_t got = c->source->readSome(c->position, buffer, static_cast<std::size_t>(n));
  c->position += got;
  return static_cast<tmsize_t>(got);
}
// The source is read-only, so a write is answered with libtiff's failure value.
tmsize_t writeProc(thandle_t, void *, tmsize_t) { return -1; }
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto *c = static_cast<Client *>(handle);
  c->position = tiffSeek(c->position, c->source->size(), offset, whence);
  return c->position;
}
// The source belongs to the caller, so TIFFClose ends here without touching it.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<Client *>(handle)->source->size(); }
// Zero tells libtiff that the source cannot be mapped into memory, so its bytes come through
// readProc.
int mapProc(thandle_t, void **, toff_t *) { return 0; }
void unmapProc(thandle_t, void *, toff_t) {}

// readInfo opens the file, checks the header and fills the fields below; readPixels and its
// helpers rely on them without checking again, so it must follow a readInfo that returned true.
// Between the two calls the libtiff handle stays open and on the image's directory.
class TiffReader final : public ImageReader {
public:
  // Keeps just the address, so the source must outlive the reader. The file is opened in readInfo,
  // where a failure can be reported.
  explicit TiffReader(const ByteSource &source) { client_.source = &source; }
  ~TiffReader() override {
    // tif_ is null when readInfo was not called or could not open the file. client_ is still alive
    // here, which TIFFClose needs because it calls closeProc with it.
    if (tif_ != nullptr)
      TIFFClose(tif_);
  }
  // libtiff holds the addresses of client_ and client_.error, and the destructor closes tif_; a
  // copy would close the same handle twice and leave libtiff pointing into the other object.
  TiffReader(const TiffReader &) = delete;
  TiffReader &operator=(const TiffReader &) = delete;

  bool readInfo(ImageFileInfo &info, std::string &why) override;
  /// The resolutions' ratio and the description, artist, date and other text tags into
  /// info_.metadata; the colour space an XMP packet names into info_.namedColourSpace.
  void readNotes();
  /// Whether the EXIF directory, if the file has one, says the colour space is sRGB (into
  /// info_.taggedSrgb); a damaged EXIF directory is ignored. Then back in the image's directory:
  /// false when libtiff cannot return there.
  bool readExifColourSpace();
  bool readPixels(void *pixels, void *alpha, std::string &why) override;

private:
  /// Copies `rows` x `cols` pixels of a decoded strip or tile (whose rows hold `stride` bytes)
  /// to (x0, y0) of `pixels`; `plane` is the channel a separate-planes buffer holds, or -1.
  /// With `alpha`, the file's alpha (the channel after the colour) goes there.
  void copy(const unsigned char *from, std::size_t stride, int x0, int y0, int cols, int rows,
            int plane, void *pixels, void *alpha) const;
  /// Why the file cannot hold the image its header declares, or "": a strip or tile that ends
  /// past the file, or image data fewer bytes than `compression` can pack the pixels into.
  std::string tooShort(std::uint16_t compression) const;
  float sampleAsFloat(const unsigned char *p) const;
  /// Copies one unsigned colour sample of a file whose zero is white (MinIsWhite), turned so that
  /// zero is black, as the texture's sample.
  void copyInverted(const unsigned char *from, unsigned char *to) const;
  // Prefers libtiff's own first message; the fallback serves failures that left none.
  std::string reason(const char *fallback) const {
    return client_.error.empty() ? std::string(fallback) : client_.error;
  }

  Client client_;
  TIFF *tif_ = nullptr;
  // These start at the values a file without the tags is read with: a lookup that finds nothing
  // leaves its variable alone.
  std::uint16_t bits_ = 8, format_ = SAMPLEFORMAT_UINT, samples_ = 1, planar_ = 1;
  std::uint16_t photometric_ = PHOTOMETRIC_MINISBLACK;
  // The colour map's red, green and blue columns, owned by libtiff and valid while the image's
  // directory is the current one. A non-null first pointer is also how the other methods recognise
  // a palette image.
  std::uint16_t *palette_[3] = {nullptr, nullptr, nullptr};
  bool tiled_ = false;
  // The tile sizes are set for tiled files and rowsPerStrip_ for the others, so which of them may
  // be used depends on tiled_.
  std::uint32_t tileWidth_ = 0, tileHeight_ = 0, rowsPerStrip_ = 0;
  ImageFileInfo info_;
};

void TiffReader::readNotes() {
  float x = 0.0f, y = 0.0f;
  // Resolutions are pixels per unit of length, so a pixel's width over its height is the Y
  // resolution over the X one: 300 across and 150 down gives 150 / 300 = 0.5, a pixel half as wide
  // as it is high. Unless both are present and positive, pixelAspect keeps its initial value,
  // which also avoids a division by zero.
  if (TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &x) == 1 &&
      TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &y) == 1 && x > 0.0f && y > 0.0f)
    info_.metadata.pixelAspect = static_cast<double>(y) / x;
  // Memory running out ends the notes but not the reading; texts stored before that point stay in
  // info_.
  try {
    for (const TiffTextTag &t : kTiffTextTags) {
      const char *text = nullptr;
      if (TIFFGetField(tif_, t.tag, &text) == 1 && text != nullptr)
        info_.metadata.setText(t.name, text);
    }
    // The packet is a counted block of bytes and need not end in a NUL, so its size goes along
    // with it.
    std::uint32_t xmpSize = 0;
    const char *xmp = nullptr;
    if (TIFFGetField(tif_, TIFFTAG_XMLPACKET, &xmpSize, &xmp) == 1 && xmp != nullptr)
      info_.namedColourSpace = tiffXmpColourSpace(xmp, xmpSize);
  } catch (const std::bad_alloc &) {
    // The image reads without its text.
  }
}

// Reading the EXIF directory replaces the tags libtiff holds for the image, so this runs before
// readInfo fetches them; pointers such as palette_ taken earlier would be left dangling by the
// switch.
bool TiffReader::readExifColourSpace() {
  toff_t exif = 0;
  if (TIFFGetField(tif_, TIFFTAG_EXIFIFD, &exif) != 1 || exif == 0)
    return true;
  // Errors in the EXIF directory are not the image's: the file reads without its tag.
  const std::string before = client_.error;
  std::uint16_t space = 0;
  info_.taggedSrgb = TIFFReadEXIFDirectory(tif_, exif) == 1 &&
                     TIFFGetField(tif_, EXIFTAG_COLORSPACE, &space) == 1 && space == 1;
  // Put back before the return to directory 0, so that an EXIF error is forgotten while an error
  // in returning is still recorded for readInfo to report.
  client_.error = before;
  return TIFFSetDirectory(tif_, 0) == 1;
}

bool TiffReader::readInfo(ImageFileInfo &info, std::string &why) {
  // The limits and message handlers go in through open options because opening already reads the
  // first directory, which can itself fail or ask for large allocations.
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    why = "not enough memory to read the TIFF";
    return false;
  }
  // Nothing libtiff itself needs (directories, a strip's compressed bytes) is larger than a few
  // times the file; the decoded strips and tiles go into this reader's own buffers.
  const std::uint64_t maxAlloc =
      std::max<std::uint64_t>(std::uint64_t{64} << 20, 4 * client_.source->size());
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(std::min<std::uint64_t>(maxAlloc, INT64_MAX / 2)));
  TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstTiffError, &client_.error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, keepTiffDamageWarning, &client_.error);
  // The "m" in the mode turns memory mapping off, so libtiff reads through readProc.
  tif_ = TIFFClientOpenExt("image", "rm", &client_, readProc, writeProc, seekProc, closeProc,
                           sizeProc, mapProc, unmapProc, options);
  // Freed before the result is looked at, so the success and failure paths both release it;
  // libtiff does not need the options once the open call has returned.
  TIFFOpenOptionsFree(options);
  if (tif_ == nullptr) {
    why = "cannot read as an image: " + reason("not a TIFF file libtiff reads");
    return false;
  }
  if (!readExifColourSpace()) {
    why = "cannot read as an image: " + reason("libtiff cannot return from the EXIF directory");
    return false;
  }
  // Both stay 0 when their tag is missing, and the layout check below then refuses the file.
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PHOTOMETRIC, &photometric_);
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
  std::uint32_t depth = 1;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_IMAGEDEPTH, &depth);
  // Width and height must fit an int, since info_ and copy hold them as such. A depth other than 1
  // would be a volume, while the tile numbers in readPixels are computed for slice 0.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || depth != 1 || samples_ == 0) {
    why = "unsupported image layout (" + std::to_string(w) + "x" + std::to_string(h) + "x" +
          std::to_string(depth) + " pixels, " + std::to_string(samples_) + " channels)";
    return false;
  }
  info_.width = static_cast<int>(w);
  info_.height = static_cast<int>(h);
  readNotes();
  // The accepted sizes are whole bytes, which makes `bits_ / 8` exact wherever it is used, and
  // they are the ones sampleAsFloat has a branch for.
  const bool sampleOk =
      (format_ == SAMPLEFORMAT_UINT || format_ == SAMPLEFORMAT_INT)
          ? (bits_ == 8 || bits_ == 16 || bits_ == 32)
          : format_ == SAMPLEFORMAT_IEEEFP && (bits_ == 16 || bits_ == 32 || bits_ == 64);
  if (!sampleOk) {
    why = "unsupported sample type (" + std::to_string(bits_) + "-bit, TIFF sample format " +
          std::to_string(format_) + ")";
    return false;
  }
  // Asks the JPEG codec to deliver RGB, so the rest of the reader sees three full samples per
  // pixel instead of subsampled YCbCr. It has to come before the strip or tile size is asked for,
  // because libtiff computes that size from the form the codec delivers.
  if (photometric_ == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric_ = PHOTOMETRIC_RGB;
  }
  // Limited to one unsigned 8-bit index per pixel: such a map has 256 entries a column, so an
  // index byte, 0 to 255, cannot run past it in copy.
  if (photometric_ == PHOTOMETRIC_PALETTE) {
    if (bits_ != 8 || samples_ != 1 || format_ != SAMPLEFORMAT_UINT ||
        !TIFFGetField(tif_, TIFFTAG_COLORMAP, &palette_[0], &palette_[1], &palette_[2])) {
      why = "unsupported image layout (a palette of " + std::to_string(bits_) + "-bit indices)";
      return false;
    }
  } else if (photometric_ == PHOTOMETRIC_MINISWHITE && format_ != SAMPLEFORMAT_UINT) {
    // Signed and floating-point samples are refused here because copyInverted can turn only
    // unsigned ones, whose full range it knows.
    why = "unsupported TIFF colour model (white is zero, with " + std::to_string(bits_) + "-bit " +
          (format_ == SAMPLEFORMAT_INT ? "signed" : "floating-point") + " samples)";
    return false;
  } else if (photometric_ != PHOTOMETRIC_MINISBLACK && photometric_ != PHOTOMETRIC_MINISWHITE &&
             photometric_ != PHOTOMETRIC_RGB) {
    why = "unsupported TIFF colour model (photometric interpretation " +
          std::to_string(photometric_) + ")";
    return false;
  }
  static const char *const kNames[] = {"R", "G", "B", "A"};
  if (palette_[0] != nullptr) {
    info_.channels = {"R", "G", "B"};
  } else {
    // One or two samples are named Y and A, more are named R, G, B, A and then by index: five
    // samples give R, G, B, A, channel4.
    for (int c = 0; c < samples_; ++c)
      info_.channels.emplace_back(samples_ <= 2 ? (c == 0 ? "Y" : "A")
                                  : c < 4       ? kNames[c]
                                                : "channel" + std::to_string(c));
  }
  // The colour is delivered as either three channels or one: grey with alpha has two samples and
  // counts as one channel, RGBA has four and counts as three.
  info_.readChannels = info_.channels.size() >= 3 ? 3 : 1;
  std::uint16_t extraCount = 0;
  std::uint16_t *extraTypes = nullptr;
  // Alpha needs a sample beyond the colour channels and an extra-sample tag that declares it as
  // alpha; a further sample of another kind is listed in the channels but not delivered.
  // Associated alpha means the colours are already multiplied by it.
  if (palette_[0] == nullptr && samples_ > info_.readChannels &&
      TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) == 1 && extraCount > 0 &&
      extraTypes != nullptr &&
      (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
    info_.alpha = true;
    info_.alphaPremultiplied = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  info_.floatingPoint = format_ == SAMPLEFORMAT_IEEEFP;
  // A palette image is UInt16 although its indices are 8-bit, because the map's entries are
  // 16-bit. What has no matching texel type, namely signed integers, 32-bit unsigned integers and
  // 64-bit floats, becomes Float along with 32-bit floats, and sampleAsFloat converts it.
  if (palette_[0] != nullptr || (format_ == SAMPLEFORMAT_UINT && bits_ == 16))
    info_.type = image::TexelType::UInt16;
  else if (format_ == SAMPLEFORMAT_UINT && bits_ == 8)
    info_.type = image::TexelType::UInt8;
  else if (format_ == SAMPLEFORMAT_IEEEFP && bits_ == 16)
    info_.type = image::TexelType::Half;
  else
    info_.type = image::TexelType::Float;
  tiled_ = TIFFIsTiled(tif_) != 0;
  if (tiled_) {
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight_);
    // A zero size would keep the tile loops in readPixels from advancing.
    if (tileWidth_ == 0 || tileHeight_ == 0) {
      why = "corrupt TIFF file (tiles of " + std::to_string(tileWidth_) + "x" +
            std::to_string(tileHeight_) + " pixels)";
      return false;
    }
    info_.bufferBytes = TIFFTileSize64(tif_);
    info_.layout =
        "tiles of " + std::to_string(tileWidth_) + "x" + std::to_string(tileHeight_) + " pixels";
  } else {
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    // A file may declare more rows per strip than it has, and libtiff's default is the largest
    // 32-bit number, so the value is cut to the height. The lower bound of 1 keeps the division in
    // readPixels from dividing by zero.
    rowsPerStrip_ = std::max<std::uint32_t>(1, std::min(rowsPerStrip_, h));
    info_.bufferBytes = TIFFStripSize64(tif_);
    info_.layout = "strips of " + std::to_string(rowsPerStrip_) + " rows";
  }
  if (info_.bufferBytes == 0) {
    why = "corrupt TIFF file (" + reason("its strips or tiles have no size") + ")";
    return false;
  }
  // A file found too short does not fail here: the finding travels in `info`, and the caller
  // decides. tooShort needs tiled_ and the image size, so it comes after them.
  info_.tooShort = tooShort(compression);
  // The caller's `info` is written just on success; the returns above leave it untouched.
  info = info_;
  return true;
}

std::string TiffReader::tooShort(std::uint16_t compression) const {
  // At most what each compression can do: PackBits 64:1 (128 bytes in 2), deflate 1032:1, LZW
  // under 4096:1 (a code of 9 or more bits for at most 4096 bytes), JPEG a few hundred to one (2
  // bits or more per block of 64 samples, chroma subsampled); no bound for the others.
  std::uint64_t ratio = 0;
  // An unlisted compression leaves the ratio at 0, which skips the size comparison at the end; the
  // check that each strip or tile lies within the file still applies.
  switch (compression) {
  case COMPRESSION_NONE:
    ratio = 1;
    break;
  case COMPRESSION_PACKBITS:
    ratio = 64;
    break;
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE:
    ratio = 1032;
    break;
  case COMPRESSION_LZW:
    ratio = 4096;
    break;
  case COMPRESSION_JPEG:
    ratio = 2048;
    break;
  default:
    break;
  }
  const std::uint64_t size = client_.source->size();
  const std::uint32_t striles = tiled_ ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
  // More than an image within any limit has (2^28 pixels of 16x16 tiles in four planes): the
  // size limits refuse it.
  if (striles > (std::uint32_t{1} << 24))
    return {};
  std::uint64_t declared = 0;
  for (std::uint32_t s = 0; s < striles; ++s) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif_, s);
    const std::uint64_t bytes = TIFFGetStrileByteCount(tif_, s);
    // Comparing with `size - offset`, after making sure it cannot go negative, avoids a sum that
    // could wrap. In a file of 1000 bytes, a strip at 900 with 200 bytes is caught since 200 >
    // 100.
    if (offset > size || bytes > size - offset)
      return std::string("truncated TIFF file (") + (tiled_ ? "tile " : "strip ") +
             std::to_string(s) + " of " + std::to_string(striles) + " ends at byte " +
             std::to_string(offset + bytes) + ", the file has " + std::to_string(size) + ")";
    declared += bytes; // at most 2^24 times the file's size
  }
  const std::uint64_t raw = static_cast<std::uint64_t>(info_.width) *
                            static_cast<std::uint64_t>(info_.height) * samples_ * (bits_ / 8u);
  // The division rounds up to the fewest bytes that could hold the pixels. A 1000x1000 image with
  // one 8-bit sample is 1000000 raw bytes, so with deflate fewer than (1000000 + 1031) / 1032 =
  // 969 declared bytes are too few.
  if (ratio != 0 && declared < (raw + ratio - 1) / ratio)
    return "truncated TIFF file (" + std::to_string(declared) +
           " bytes of image data cannot hold " + std::to_string(info_.width) + "x" +
           std::to_string(info_.height) + " pixels)";
  return {};
}

// Subtracts from the largest value of the sample's type, so 8-bit 0 becomes 255 and 200 becomes
// 55. 32-bit samples are delivered as floats, so they are scaled to 0..1 first and then taken from
// 1.
void TiffReader::copyInverted(const unsigned char *from, unsigned char *to) const {
  if (bits_ == 8) {
    *to = static_cast<unsigned char>(255 - *from);
  } else if (bits_ == 16) {
    std::uint16_t v;
    std::memcpy(&v, from, 2);
    v = static_cast<std::uint16_t>(65535 - v);
    std::memcpy(to, &v, 2);
  } else {
    const float v = 1.0f - sampleAsFloat(from);
    std::memcpy(to, &v, 4);
  }
}

// Integers are scaled by their type's largest value: unsigned ones land in 0..1, signed ones reach
// 1 at the top and go slightly below -1 at the bottom (-128 / 127 is about -1.008). The samples
// are copied out with memcpy because `p` need not be aligned for their type.
float TiffReader::sampleAsFloat(const unsigned char *p) const {
  switch (format_) {
  case SAMPLEFORMAT_IEEEFP:
    if (bits_ == 16) {
      half v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v);
    }
    if (bits_ == 32) {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    } else {
      double v;
      std::memcpy(&v, p, 8);
      return static_cast<float>(v);
    }
  case SAMPLEFORMAT_INT:
    if (bits_ == 8)
      return static_cast<float>(static_cast<std::int8_t>(*p)) / 127.0f;
    if (bits_ == 16) {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 32767.0f;
    } else {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      // Divides in double because a float cannot hold 2147483647, or each 32-bit sample, exactly;
      // rounding to float happens once, at the end.
      return static_cast<float>(static_cast<double>(v) / 2147483647.0);
    }
  default:
    if (bits_ == 8)
      return static_cast<float>(*p) / 255.0f;
    if (bits_ == 16) {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 65535.0f;
    } else {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<double>(v) / 4294967295.0);
    }
  }
}

void TiffReader::copy(const unsigned char *from, std::size_t stride, int x0, int y0, int cols,
                      int rows, int plane, void *pixels, void *alpha) const {
  const std::size_t sampleBytes = bits_ / 8u;
  // In a separate-planes buffer, neighbouring samples belong to neighbouring pixels, so the step
  // is one sample; otherwise it is the pixel's full set, including channels that are not
  // delivered.
  const std::size_t pixelBytes = plane >= 0 ? sampleBytes : sampleBytes * samples_;
  const int outChannels = info_.readChannels;
  const std::size_t outSample = image::Texture::bytesPerValue(info_.type);
  // Whether a sample's bytes can be copied as they are. Equal size is not enough for Float: a
  // 32-bit integer also has 4 bytes but must be converted, so floats have their own test below.
  const bool same =
      palette_[0] == nullptr && outSample == sampleBytes && info_.type != image::TexelType::Float;
  const bool sameFloat =
      info_.type == image::TexelType::Float && format_ == SAMPLEFORMAT_IEEEFP && bits_ == 32;
  auto *out = static_cast<unsigned char *>(pixels);
  for (int r = 0; r < rows; ++r) {
    const unsigned char *row = from + stride * static_cast<std::size_t>(r);
    for (int x = 0; x < cols; ++x) {
      const unsigned char *p = row + pixelBytes * static_cast<std::size_t>(x);
      // Output pixels are interleaved without row padding. With a width of 100, three channels and
      // 2-byte samples, the pixel at x 64, y 2 starts at byte (2 * 100 + 64) * 3 * 2 = 1584.
      // Casting the row first makes the multiplication run in std::size_t instead of int.
      unsigned char *o = out + ((static_cast<std::size_t>(y0 + r) * info_.width + x0 + x) *
                                static_cast<std::size_t>(outChannels)) *
                                   outSample;
      for (int c = 0; c < outChannels; ++c) {
        // A separate-planes buffer fills just its own channel of the pixel; the other channels
        // come from the calls for their planes. For the alpha plane the loop skips each colour
        // channel.
        if (plane >= 0 && c != plane)
          continue;
        const unsigned char *s = plane >= 0 ? p : p + sampleBytes * static_cast<std::size_t>(c);
        unsigned char *d = o + outSample * static_cast<std::size_t>(c);
        if (palette_[0] != nullptr) {
          std::memcpy(d, &palette_[c][*p], 2);
        } else if (photometric_ == PHOTOMETRIC_MINISWHITE) {
          copyInverted(s, d);
        } else if (same || sameFloat) {
          std::memcpy(d, s, outSample);
        } else {
          const float v = sampleAsFloat(s);
          std::memcpy(d, &v, 4);
        }
      }
      // Alpha sits right behind the delivered colour channels: sample 1 after grey, sample 3 after
      // RGB. It goes to a buffer of its own with one sample per pixel, and is not inverted in a
      // MinIsWhite file, where only the colour runs from white to black.
      if (alpha != nullptr && (plane < 0 || plane == outChannels)) {
        const unsigned char *s =
            plane >= 0 ? p : p + sampleBytes * static_cast<std::size_t>(outChannels);
        unsigned char *d = static_cast<unsigned char *>(alpha) +
                           (static_cast<std::size_t>(y0 + r) * info_.width + x0 + x) * outSample;
        if (same || sameFloat) {
          std::memcpy(d, s, outSample);
        } else {
          const float v = sampleAsFloat(s);
          std::memcpy(d, &v, 4);
        }
      }
    }
  }
}

bool TiffReader::readPixels(void *pixels, void *alpha, std::string &why) {
  // With no alpha in the file, the caller's alpha buffer is left unwritten and no alpha plane is
  // decoded.
  if (!info_.alpha)
    alpha = nullptr;
  // One buffer serves each strip or tile in turn, so its contents must be copied out before the
  // next read.
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(info_.bufferBytes));
  } catch (const std::bad_alloc &) {
    why = "not enough memory to decode the TIFF";
    return false;
  } catch (const std::length_error &) {
    why = "not enough memory to decode the TIFF";
    return false;
  }
  const int planes = planar_ == PLANARCONFIG_SEPARATE ? samples_ : 1;
  // Separate planes that nobody asked for are not decoded: an RGBA file takes three passes without
  // an alpha buffer and four with one. Interleaved files take a single pass.
  const int usedPlanes =
      planar_ == PLANARCONFIG_SEPARATE ? info_.readChannels + (alpha != nullptr ? 1 : 0) : 1;
  const std::size_t sampleBytes = bits_ / 8u;
  const std::size_t pixelBytes = planes > 1 ? sampleBytes : sampleBytes * samples_;
  static_cast<void>(planes);
  const auto fail = [&]() {
    why = "truncated or corrupt image file (" + reason("libtiff gave no reason") + ")";
    return false;
  };
  for (int plane = 0; plane < usedPlanes; ++plane) {
    // -1 tells copy that the buffer holds whole pixels; where libtiff needs a plane number, it is
    // raised to 0.
    const int planeArg = planar_ == PLANARCONFIG_SEPARATE ? plane : -1;
    if (tiled_) {
      for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(info_.height); y += tileHeight_)
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(info_.width); x += tileWidth_) {
          const ttile_t tile =
              TIFFComputeTile(tif_, x, y, 0, static_cast<std::uint16_t>(std::max(0, planeArg)));
          // The recorded error is checked as well as the result, since damaged JPEG data may
          // produce just a warning while the read itself succeeds.
          if (TIFFReadEncodedTile(tif_, tile, buffer.data(), static_cast<tmsize_t>(buffer.size())) <
                  0 ||
              !client_.error.empty())
            return fail();
          // Tiles at the right and bottom edges extend past the image, so just the part inside is
          // copied: with a width of 100 and tiles of 64, the second tile gives 100 - 64 = 36
          // columns. The stride passed to copy stays that of the full tile.
          const int cols = static_cast<int>(
              std::min<std::uint32_t>(tileWidth_, static_cast<std::uint32_t>(info_.width) - x));
          const int rows = static_cast<int>(
              std::min<std::uint32_t>(tileHeight_, static_cast<std::uint32_t>(info_.height) - y));
          copy(buffer.data(), pixelBytes * tileWidth_, static_cast<int>(x), static_cast<int>(y),
               cols, rows, planeArg, pixels, alpha);
        }
    } else {
      // Rounds up so that a partial last strip counts: 100 rows in strips of 32 make (100 + 31) /
      // 32 = 4 strips, the last starting at row 96 with 4 rows. The sum fits 32 bits because
      // rowsPerStrip_ is at most the height, itself below 2^31.
      const std::uint32_t perPlane =
          (static_cast<std::uint32_t>(info_.height) + rowsPerStrip_ - 1) / rowsPerStrip_;
      for (std::uint32_t s = 0; s < perPlane; ++s) {
        const std::uint32_t y = s * rowsPerStrip_;
        const int rows = static_cast<int>(
            std::min<std::uint32_t>(rowsPerStrip_, static_cast<std::uint32_t>(info_.height) - y));
        const std::size_t stride = pixelBytes * static_cast<std::size_t>(info_.width);
        // Separate planes store their strips one plane after the other, so with 4 strips a plane,
        // strip 1 of plane 2 is number 1 + 4 * 2 = 9.
        const tstrip_t strip = static_cast<tstrip_t>(s + perPlane * std::max(0, planeArg));
        const tmsize_t got =
            TIFFReadEncodedStrip(tif_, strip, buffer.data(), static_cast<tmsize_t>(buffer.size()));
        // The bytes wanted are those of the rows inside the image, so a shorter last strip passes,
        // while a strip that decodes to less fails before stale bytes of the previous one could be
        // copied.
        if (got < static_cast<tmsize_t>(stride * static_cast<std::size_t>(rows)) ||
            !client_.error.empty())
          return fail();
        copy(buffer.data(), stride, 0, static_cast<int>(y), info_.width, rows, planeArg, pixels,
             alpha);
      }
    }
  }
  return true;
}

} // namespace

// Recognises a TIFF by its first four bytes: the byte order (II little-endian, MM big-endian) and
// then 42 for classic TIFF or 43 for BigTIFF in that order. Null means that the bytes could not be
// read or are something else; the rest of the header is not looked at until readInfo.
std::unique_ptr<ImageReader> makeTiffReader(const ByteSource &source) {
  unsigned char head[4];
  if (!source.readAt(0, head, 4) ||
      !(std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
        std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0))
    return nullptr;
  return std::make_unique<TiffReader>(source);
}

} // namespace imagefile
