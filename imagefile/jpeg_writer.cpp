// SPDX-License-Identifier: Apache-2.0
// JPEG through libjpeg-turbo: quality 95, 4:2:0, scanlines compressed as they arrive; an EXIF
// block saying sRGB when the values are sRGB-encoded.
#include "imagefile/image_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace imagefile {
namespace {

// Compresses rows to JPEG as they arrive and passes the bytes to a sink in pieces of up to kChunk.
// The order is open, writeRows, close; each runs its libjpeg calls in a helper that sets a jump
// point first. Library errors and sink failures alike leave their text in the error manager and
// jump back there, and the helper's false becomes the caller's reason.
constexpr std::size_t kChunk = 65536;

// `base` stays the first member: libjpeg holds a pointer to it, which the callbacks cast back to
// the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void onJpegWriteError(j_common_ptr cinfo) {
  auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  // libjpeg requires that error_exit does not return to it, so control goes to the setjmp of the
  // helper now running.
  std::longjmp(e->jump, 1);
}
extern "C" void onJpegWriteMessage(j_common_ptr, int) {}

// `base` comes first for the same cast as in ErrorManager. `position` is the sink offset at which
// buffer[0] will land.
struct Destination {
  jpeg_destination_mgr base;
  ByteSink *sink;
  std::uint64_t position;
  JOCTET buffer[kChunk];
};

/// Hands the buffered bytes to the sink; a failure ends the compression through the error exit.
void drain(j_compress_ptr cinfo, std::size_t n) {
  auto *d = reinterpret_cast<Destination *>(cinfo->dest);
  if (n > 0 && !d->sink->writeAt(d->position, d->buffer, n)) {
    auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "%s", d->sink->why().c_str());
    // The helpers test only for a nonzero value, so 2 is handled as the 1 of a library error is.
    std::longjmp(e->jump, 2);
  }
  d->position += n;
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = kChunk;
}
// Zero bytes write nothing; the call only points libjpeg at the empty buffer.
extern "C" void initDestination(j_compress_ptr cinfo) { drain(cinfo, 0); }
extern "C" boolean emptyOutput(j_compress_ptr cinfo) {
  // The whole buffer goes out whatever free_in_buffer says: libjpeg does not keep that field
  // current when it calls this.
  drain(cinfo, kChunk);
  return TRUE;
}
extern "C" void termDestination(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<Destination *>(cinfo->dest);
  // Writes only the filled part: with 65000 bytes still free, 65536 - 65000 = 536 bytes.
  drain(cinfo, kChunk - d->base.free_in_buffer);
}

/// An EXIF block (APP1) with one tag in its first directory: an EXIF sub-directory holding
/// ExifVersion 0230, FlashpixVersion 0100 and ColorSpace 1 (sRGB).
const unsigned char kExifSrgb[] = {
    'E', 'x', 'i', 'f', 0, 0,
    // TIFF header, little-endian, first directory at 8
    'I', 'I', 42, 0, 8, 0, 0, 0,
    // IFD0: one entry, ExifIFDPointer (0x8769) LONG 1 -> 26
    1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
    // Exif IFD at 26: three entries
    3, 0, 0x00, 0x90, 7, 0, 4, 0, 0, 0, '0', '2', '3', '0', // ExifVersion UNDEFINED 4
    0x00, 0xA0, 7, 0, 4, 0, 0, 0, '0', '1', '0', '0',       // FlashpixVersion UNDEFINED 4
    0x01, 0xA0, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,               // ColorSpace SHORT 1 = sRGB
    0, 0, 0, 0};

class JpegWriter final : public ImageWriter {
public:
  JpegWriter() = default;
  ~JpegWriter() override {
    if (created_)
      jpeg_destroy_compress(&cinfo_);
  }
  JpegWriter(const JpegWriter &) = delete;
  JpegWriter &operator=(const JpegWriter &) = delete;

  bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) override;
  bool writeRows(const void *samples, int rows, std::string &why) override;
  bool close(std::string &why) override;

private:
  bool start(const ImageFileSpec &spec);
  bool lines(const unsigned char *samples, int rows);
  bool finish();
  bool fail(std::string &why) {
    why = std::string("writing JPEG failed: ") + errors_.message;
    return false;
  }

  jpeg_compress_struct cinfo_{};
  ErrorManager errors_{};
  Destination destination_{};
  // Set once jpeg_create_compress has returned, so the destructor does not destroy a struct that
  // was never created.
  bool created_ = false;
  std::size_t rowBytes_ = 0;
};

bool JpegWriter::start(const ImageFileSpec &spec) {
  cinfo_.err = jpeg_std_error(&errors_.base);
  errors_.base.error_exit = onJpegWriteError;
  errors_.base.emit_message = onJpegWriteMessage;
  // The jump buffer is valid only while the function that called setjmp is running, so start,
  // lines and finish each set it anew.
  if (setjmp(errors_.jump) != 0)
    return false;
  jpeg_create_compress(&cinfo_);
  created_ = true;
  destination_.base.init_destination = initDestination;
  destination_.base.empty_output_buffer = emptyOutput;
  destination_.base.term_destination = termDestination;
  cinfo_.dest = &destination_.base;
  cinfo_.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo_.image_height = static_cast<JDIMENSION>(spec.height);
  cinfo_.input_components = static_cast<int>(spec.channels.size());
  // Any count but one is declared as RGB; jpeg_start_compress then fails unless there are three
  // channels.
  cinfo_.in_color_space = spec.channels.size() == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Picks its defaults from in_color_space, so that is set before; the quality comes after, or the
  // defaults would replace it.
  jpeg_set_defaults(&cinfo_);
  jpeg_set_quality(&cinfo_, 95, TRUE);
  jpeg_start_compress(&cinfo_, TRUE);
  // A marker has to come after jpeg_start_compress and before the first scanline.
  if (spec.tag == ImageFileSpec::Tag::Srgb)
    jpeg_write_marker(&cinfo_, JPEG_APP0 + 1, kExifSrgb, sizeof kExifSrgb);
  return true;
}

bool JpegWriter::lines(const unsigned char *samples, int rows) {
  if (setjmp(errors_.jump) != 0)
    return false;
  for (int r = 0; r < rows; ++r) {
    // libjpeg's row type is not const, though it only reads the row. At 100 RGB pixels a row, row
    // 2 starts at byte 600.
    JSAMPROW row = const_cast<unsigned char *>(samples) + rowBytes_ * static_cast<std::size_t>(r);
    jpeg_write_scanlines(&cinfo_, &row, 1);
  }
  return true;
}

bool JpegWriter::finish() {
  if (setjmp(errors_.jump) != 0)
    return false;
  // Flushes the last bytes through termDestination; libjpeg raises an error here if fewer rows
  // came than image_height.
  jpeg_finish_compress(&cinfo_);
  return true;
}

bool JpegWriter::open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) {
  if (spec.depth != OutputDepth::UInt8) {
    why = std::string("JPEG cannot hold ") + depthName(spec.depth) + "-bit samples";
    return false;
  }
  // Set before start, whose jpeg_start_compress already reaches drain. Only the address is kept,
  // so the sink must outlive the writing.
  destination_.sink = &sink;
  destination_.position = 0;
  rowBytes_ = static_cast<std::size_t>(spec.width) * spec.channels.size();
  return start(spec) || fail(why);
}

bool JpegWriter::writeRows(const void *samples, int rows, std::string &why) {
  return lines(static_cast<const unsigned char *>(samples), rows) || fail(why);
}

bool JpegWriter::close(std::string &why) { return finish() || fail(why); }

} // namespace

std::unique_ptr<ImageWriter> makeJpegWriter() { return std::make_unique<JpegWriter>(); }

} // namespace imagefile
