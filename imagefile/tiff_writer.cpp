// SPDX-License-Identifier: Apache-2.0
// TIFF through libtiff: RGB strips of 32 rows, deflate with a predictor. The strips are
// predicted and compressed here, apart from each other on any thread, as libtiff's own encoder
// does it (its horizontal or floating-point predictor, row by row, then one zlib stream a strip
// made by libdeflate at zlib's default level), and written in order as raw strips. The colour
// space as EXIF's colour space of sRGB, or an XMP packet naming it.
#include "imagefile/block_writer.h"
#include "imagefile/deflate_compressor.h"
#include "imagefile/image_writer.h"

#include "imagefile/tiff_client.h"
#include "imagefile/tiff_text_tags.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace imagefile {
namespace {

constexpr int kRowsPerStrip = 32;
/// libtiff's deflate level when none is set (zlib's default), in libdeflate's terms.
constexpr int kDeflateLevel = 6;

struct Client {
  ByteSink *sink = nullptr;
  std::uint64_t position = 0;
  std::string error;
};

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t n) {
  auto *c = static_cast<Client *>(handle);
  const std::size_t got =
      n > 0 ? c->sink->readAt(c->position, buffer, static_cast<std::size_t>(n)) : 0;
  c->position += got;
  return static_cast<tmsize_t>(got);
}
tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t n) {
  auto *c = static_cast<Client *>(handle);
  if (n > 0 && !c->sink->writeAt(c->position, buffer, static_cast<std::size_t>(n))) {
    // Recorded before libtiff reports the failed write, so the sink's own reason is kept and
    // keepFirstTiffError drops the more general message.
    if (c->error.empty())
      c->error = c->sink->why();
    return -1;
  }
  c->position += static_cast<std::uint64_t>(std::max<tmsize_t>(n, 0));
  return n;
}
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto *c = static_cast<Client *>(handle);
  c->position = tiffSeek(c->position, c->sink->size(), offset, whence);
  return c->position;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<Client *>(handle)->sink->size(); }
int mapProc(thandle_t, void **, toff_t *) { return 0; }
void unmapProc(thandle_t, void *, toff_t) {}

class TiffWriter final : public BlockWriter {
public:
  // A handle is still here when close was not called or stopped at missing rows; close clears tif_
  // after TIFFClose, so it is not released twice. libtiff may still write through client_ at this
  // point, so the sink must outlive the writer.
  ~TiffWriter() override {
    if (tif_ != nullptr)
      TIFFCleanup(tif_);
  }
  TiffWriter() = default;
  TiffWriter(const TiffWriter &) = delete;
  TiffWriter &operator=(const TiffWriter &) = delete;

  bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) override;
  /// The pixel aspect ratio as X/Y resolutions, the string attributes TIFF has tags for, the
  /// others as "name: value" lines of the description.
  bool setNotes(const ImageMetadata &metadata);
  /// The EXIF directory of an sRGB file, written before the image's own directory is begun (so
  /// that no directory is written twice): its offset in `exif`, 0 for other files.
  bool writeExif(std::uint64_t &exif);
  bool close(std::string &why) override;
  bool compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                     std::string &why) const override;

private:
  bool putBlock(const EncodedBlock &block, std::string &why) override;
  bool fail(std::string &why, const char *fallback) {
    why = "writing TIFF failed: " + (client_.error.empty() ? std::string(fallback) : client_.error);
    return false;
  }

  Client client_;
  TIFF *tif_ = nullptr;
  ImageFileSpec spec_;
  std::size_t rowBytes_ = 0;
  int channels_ = 0;
  int bits_ = 8;
  bool float_ = false;
};

/// A text for a TIFF ASCII tag, which ends at its first NUL: a NUL in it is written as `\0`.
std::string tagText(const std::string &value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value)
    out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

/// A name or value for one "name: value" line of the description: a backslash, a newline, a
/// carriage return and a NUL are written as `\\`, `\n`, `\r` and `\0`, so that it stays one
/// line and no value can pass for another line.
std::string lineText(const std::string &value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\0':
      out += "\\0";
      break;
    default:
      out += c;
    }
  }
  return out;
}

/// `value` as the text of an XML element.
std::string xmlText(const std::string &value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

/// The XMP packet that names the colour space `name` as OpenImageIO reads it (an element
/// oiio:ColorSpace, which its XMP reader turns into the attribute of that name), and as
/// tiffXmpColourSpace reads it back.
std::string colourSpaceXmp(const std::string &name) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:oiio=\"http://openimageio.org/\">\n"
         "<" +
         std::string(kTiffXmpColourSpace) + ">" + xmlText(name) + "</" + kTiffXmpColourSpace +
         ">\n"
         "</rdf:Description>\n"
         "</rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"r\"?>";
}

bool TiffWriter::writeExif(std::uint64_t &exif) {
  exif = 0;
  if (spec_.tag != ImageFileSpec::Tag::Srgb)
    return true;
  // libtiff writes a custom directory where the file ends, here right after the header, and
  // keeps its fields until they are freed; TIFFCreateDirectory then begins the image's own.
  const bool written = TIFFCreateEXIFDirectory(tif_) == 0 &&
                       TIFFSetField(tif_, EXIFTAG_COLORSPACE, static_cast<std::uint16_t>(1)) == 1 &&
                       TIFFWriteCustomDirectory(tif_, &exif) == 1;
  TIFFFreeDirectory(tif_);
  return written && TIFFCreateDirectory(tif_) == 0 && client_.error.empty();
}

bool TiffWriter::setNotes(const ImageMetadata &metadata) {
  bool set = true;
  if (metadata.pixelAspect != 1.0 && metadata.pixelAspect > 0.0)
    set = TIFFSetField(tif_, TIFFTAG_XRESOLUTION, 1.0) &&
          TIFFSetField(tif_, TIFFTAG_YRESOLUTION, metadata.pixelAspect) &&
          TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(RESUNIT_NONE));
  std::string description, lines;
  for (const ImageMetadata::Attribute &a : metadata.attributes) {
    if (a.type != "string")
      continue;
    bool tagged = false;
    for (const TiffTextTag &t : kTiffTextTags)
      if (a.name == t.name) {
        tagged = true;
        if (t.tag == TIFFTAG_IMAGEDESCRIPTION)
          description = tagText(a.value);
        else
          set = set && TIFFSetField(tif_, t.tag, tagText(a.value).c_str());
      }
    if (!tagged)
      lines += (lines.empty() ? "" : "\n") + lineText(a.name) + ": " + lineText(a.value);
  }
  if (!lines.empty())
    description += (description.empty() ? "" : "\n") + lines;
  if (!description.empty())
    set = set && TIFFSetField(tif_, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  return set;
}

bool TiffWriter::open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) {
  if (spec.depth == OutputDepth::Half) {
    why = "TIFF cannot hold half-bit samples";
    return false;
  }
  spec_ = spec;
  client_.sink = &sink;
  client_.position = 0;
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    why = "not enough memory to write the TIFF";
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstTiffError, &client_.error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
  tif_ = TIFFClientOpenExt("output", "w", &client_, readProc, writeProc, seekProc, closeProc,
                           sizeProc, mapProc, unmapProc, options);
  TIFFOpenOptionsFree(options);
  if (tif_ == nullptr)
    return fail(why, "libtiff cannot start the file");
  std::uint64_t exif = 0;
  if (!writeExif(exif))
    return fail(why, "libtiff cannot write the EXIF directory");
  const int channels = static_cast<int>(spec.channels.size());
  const int bits = spec.depth == OutputDepth::UInt8    ? 8
                   : spec.depth == OutputDepth::UInt16 ? 16
                                                       : 32;
  const bool isFloat = spec.depth == OutputDepth::Float;
  rowBytes_ = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(channels) *
              static_cast<std::size_t>(bits / 8);
  const bool set =
      TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(spec.width)) &&
      TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(spec.height)) &&
      TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(channels)) &&
      TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits)) &&
      TIFFSetField(tif_, TIFFTAG_SAMPLEFORMAT,
                   static_cast<std::uint16_t>(isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)) &&
      TIFFSetField(
          tif_, TIFFTAG_PHOTOMETRIC,
          static_cast<std::uint16_t>(channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
      TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG)) &&
      TIFFSetField(tif_, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(ORIENTATION_TOPLEFT)) &&
      TIFFSetField(tif_, TIFFTAG_COMPRESSION,
                   static_cast<std::uint16_t>(COMPRESSION_ADOBE_DEFLATE)) &&
      TIFFSetField(
          tif_, TIFFTAG_PREDICTOR,
          static_cast<std::uint16_t>(isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL)) &&
      TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(kRowsPerStrip));
  // A fourth channel is unassociated (straight) alpha.
  static const std::uint16_t kStraightAlpha[1] = {EXTRASAMPLE_UNASSALPHA};
  const bool alphaSet =
      channels != 4 ||
      TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), kStraightAlpha) == 1;
  // The space the values are in: EXIF's colour space for sRGB (which OpenImageIO calls
  // "sRGB"), the name of any other in an XMP packet (not both: OpenImageIO would join the two
  // names into one list); nothing for data.
  const std::string xmp = spec.colour.name.empty() || exif != 0
                              ? std::string()
                              : colourSpaceXmp(tagText(spec.colour.name));
  const bool colourSet =
      (exif == 0 || TIFFSetField(tif_, TIFFTAG_EXIFIFD, exif) == 1) &&
      (xmp.empty() || TIFFSetField(tif_, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()),
                                   xmp.data()) == 1);
  if (!set || !alphaSet || !colourSet || !setNotes(spec.metadata))
    return fail(why, "libtiff refused a tag");
  channels_ = channels;
  bits_ = bits;
  float_ = isFloat;
  startBlocks(rowBytes_, spec.height, kRowsPerStrip, spec.threads);
  return true;
}

/// One row as libtiff's predictor leaves it, from `in` into `out` (rowBytes bytes each): for
/// integers each sample less the same channel's sample of the pixel before (modulo 2^bits, words in
/// the machine's order, as libtiff keeps them); for floats the row's samples split into planes of
/// their bytes, most significant first, then each byte less the byte `channels` before it.
void predictRow(const unsigned char *in, std::size_t rowBytes, int channels, int bits, bool isFloat,
                unsigned char *out) {
  const auto stride = static_cast<std::size_t>(channels);
  if (isFloat) {
    const std::size_t count = rowBytes / 4;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t v;
      std::memcpy(&v, in + 4 * i, 4);
      for (std::size_t plane = 0; plane < 4; ++plane)
        out[plane * count + i] = static_cast<unsigned char>(v >> (8 * (3 - plane)));
    }
    for (std::size_t i = rowBytes; i-- > stride;)
      out[i] = static_cast<unsigned char>(out[i] - out[i - stride]);
  } else if (bits == 16) {
    const std::size_t count = rowBytes / 2;
    std::uint16_t before[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, in + 2 * i, 2);
      const std::uint16_t d = i < stride ? v : static_cast<std::uint16_t>(v - before[i % stride]);
      before[i % stride] = v;
      std::memcpy(out + 2 * i, &d, 2);
    }
  } else {
    for (std::size_t i = 0; i < rowBytes; ++i)
      out[i] = static_cast<unsigned char>(i < stride ? in[i] : in[i] - in[i - stride]);
  }
}

bool TiffWriter::compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                               std::string &why) const {
  block.y = y;
  block.rows = rows;
  const std::size_t size = rowBytes_ * static_cast<std::size_t>(rows);
  libdeflate_compressor *compressor = threadCompressor(kDeflateLevel);
  if (compressor == nullptr) {
    why = "not enough memory to compress the TIFF";
    return false;
  }
  try {
    block.scratch.resize(size);
    block.bytes.resize(libdeflate_zlib_compress_bound(compressor, size));
  } catch (const std::bad_alloc &) {
    why = "not enough memory to compress the TIFF";
    return false;
  }
  const auto *in = static_cast<const unsigned char *>(samples);
  for (int r = 0; r < rows; ++r)
    predictRow(in + rowBytes_ * static_cast<std::size_t>(r), rowBytes_, channels_, bits_, float_,
               block.scratch.data() + rowBytes_ * static_cast<std::size_t>(r));
  // The bound leaves room for any data, so the compression cannot run out of it.
  block.bytes.resize(libdeflate_zlib_compress(compressor, block.scratch.data(), size,
                                              block.bytes.data(), block.bytes.size()));
  return true;
}

bool TiffWriter::putBlock(const EncodedBlock &block, std::string &why) {
  if (TIFFWriteRawStrip(tif_, static_cast<std::uint32_t>(block.y / kRowsPerStrip),
                        const_cast<unsigned char *>(block.bytes.data()),
                        static_cast<tmsize_t>(block.bytes.size())) < 0 ||
      !client_.error.empty())
    return fail(why, "libtiff cannot write a strip");
  return true;
}

bool TiffWriter::close(std::string &why) {
  if (!complete()) {
    why = "the TIFF was closed before its last row";
    return false;
  }
  const bool written = TIFFWriteDirectory(tif_) != 0 && client_.error.empty();
  TIFFClose(tif_);
  tif_ = nullptr;
  if (!written || !client_.error.empty())
    return fail(why, "libtiff cannot write the directory");
  return true;
}

} // namespace

std::unique_ptr<ImageWriter> makeTiffWriter() { return std::make_unique<TiffWriter>(); }

} // namespace imagefile
