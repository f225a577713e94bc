// SPDX-License-Identifier: Apache-2.0
// TIFF through libtiff: RGB strips of 32 rows, deflate with a predictor, each strip written as
// soon as its rows have arrived; the colour space as EXIF's colour space of sRGB, or an XMP
// packet naming it.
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

class TiffWriter final : public ImageWriter {
public:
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
  bool writeRows(const void *samples, int rows, std::string &why) override;
  bool close(std::string &why) override;

private:
  bool fail(std::string &why, const char *fallback) {
    why = "writing TIFF failed: " + (client_.error.empty() ? std::string(fallback) : client_.error);
    return false;
  }
  bool writeStrip(const unsigned char *rows, int count, std::string &why);

  Client client_;
  TIFF *tif_ = nullptr;
  ImageFileSpec spec_;
  std::size_t rowBytes_ = 0;
  std::vector<unsigned char> pending_; ///< rows of a strip not yet complete
  int pendingRows_ = 0;
  int row_ = 0;
  tstrip_t strip_ = 0;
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
  try {
    pending_.resize(rowBytes_ * kRowsPerStrip);
  } catch (const std::bad_alloc &) {
    why = "not enough memory to write the TIFF";
    return false;
  }
  return true;
}

bool TiffWriter::writeStrip(const unsigned char *rows, int count, std::string &why) {
  if (TIFFWriteEncodedStrip(tif_, strip_++, const_cast<unsigned char *>(rows),
                            static_cast<tmsize_t>(rowBytes_ * static_cast<std::size_t>(count))) <
          0 ||
      !client_.error.empty())
    return fail(why, "libtiff cannot write a strip");
  return true;
}

bool TiffWriter::writeRows(const void *samples, int rows, std::string &why) {
  const auto *in = static_cast<const unsigned char *>(samples);
  int done = 0;
  while (done < rows) {
    const bool lastStrip = row_ + (kRowsPerStrip - pendingRows_) >= spec_.height;
    const int need = std::min(kRowsPerStrip - pendingRows_, spec_.height - row_);
    if (pendingRows_ == 0 && rows - done >= need) {
      // A whole strip in the band: straight from it.
      if (!writeStrip(in + rowBytes_ * static_cast<std::size_t>(done), need, why))
        return false;
      done += need;
      row_ += need;
      continue;
    }
    const int take = std::min(need, rows - done);
    std::memcpy(pending_.data() + rowBytes_ * static_cast<std::size_t>(pendingRows_),
                in + rowBytes_ * static_cast<std::size_t>(done),
                rowBytes_ * static_cast<std::size_t>(take));
    pendingRows_ += take;
    done += take;
    row_ += take;
    if (pendingRows_ == kRowsPerStrip || (lastStrip && row_ == spec_.height)) {
      if (!writeStrip(pending_.data(), pendingRows_, why))
        return false;
      pendingRows_ = 0;
    }
  }
  return true;
}

bool TiffWriter::close(std::string &why) {
  if (row_ != spec_.height) {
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
