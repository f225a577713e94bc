// SPDX-License-Identifier: Apache-2.0
// JPEG through libjpeg-turbo: scanlines decoded straight into the caller's pixels, the library's
// own memory bounded, its warnings about damaged data taken as errors.
#include "imagefile/image_reader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace imagefile {
namespace {

// Decodes a JPEG from a byte source into 8-bit grey or RGB rows. The factory checks the first
// bytes, readInfo parses the header and records the size, and readPixels decodes using that state,
// so readInfo must succeed first. Libjpeg pulls its input in chunks through the source callbacks.
// A fatal library error jumps back to the setjmp in start or decode, while a warning only sets a
// flag; readInfo and readPixels turn both into false and a reason.
constexpr std::size_t kChunk = 65536;

// `base` comes first so that the jpeg_error_mgr pointer libjpeg holds can be cast back to the
// whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool damaged;
};

extern "C" void onJpegError(j_common_ptr cinfo) {
  auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  // Libjpeg requires that error_exit never returns, so control goes back to the setjmp armed by
  // start or decode.
  std::longjmp(e->jump, 1);
}

extern "C" void onJpegMessage(j_common_ptr cinfo, int level) {
  auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
  if (level < 0) {
    // A warning: libjpeg's way of reporting corrupt or missing data. Decoding stops there, as
    // at an error: libjpeg would go on through every scan that follows (a progressive file can
    // repeat its last scan thousands of times).
    e->damaged = true;
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
  }
}

/// The most scans a progressive file may have: a few dozen is usual, and each scan costs a pass
/// over the whole image.
constexpr int kMaxScans = 500;

extern "C" void onJpegProgress(j_common_ptr cinfo) {
  auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
    std::longjmp(e->jump, 1);
  }
}

struct SourceManager {
  jpeg_source_mgr base;
  // Held by address, so the byte source must outlive the reader.
  const ByteSource *source;
  std::uint64_t position;
  JOCTET buffer[kChunk];
};

extern "C" void initSource(j_decompress_ptr) {}
extern "C" boolean fillInput(j_decompress_ptr cinfo) {
  auto *s = reinterpret_cast<SourceManager *>(cinfo->src);
  std::size_t got = s->source->readSome(s->position, s->buffer, kChunk);
  s->position += got;
  if (got == 0) {
    // Libjpeg's own answer to a premature end: warn, and insert an end-of-image marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // The marker lets decoding end normally, but the warning has already set `damaged`, so the
    // image is still refused.
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  }
  s->base.next_input_byte = s->buffer;
  s->base.bytes_in_buffer = got;
  return TRUE;
}
extern "C" void skipInput(j_decompress_ptr cinfo, long count) {
  auto *s = reinterpret_cast<SourceManager *>(cinfo->src);
  if (count <= 0)
    return;
  // To skip 100000 bytes with 65536 buffered, the loop drops those, leaving 34464, and refills;
  // once the buffer holds that many, the pointer moves past them.
  while (count > static_cast<long>(s->base.bytes_in_buffer)) {
    count -= static_cast<long>(s->base.bytes_in_buffer);
    fillInput(cinfo);
  }
  s->base.next_input_byte += count;
  s->base.bytes_in_buffer -= static_cast<std::size_t>(count);
}
extern "C" void termSource(j_decompress_ptr) {}

class JpegReader final : public ImageReader {
public:
  explicit JpegReader(const ByteSource &source) {
    source_.source = &source;
    source_.position = 0;
    source_.base.init_source = initSource;
    source_.base.fill_input_buffer = fillInput;
    source_.base.skip_input_data = skipInput;
    source_.base.resync_to_restart = jpeg_resync_to_restart;
    source_.base.term_source = termSource;
    // An empty buffer makes libjpeg call fillInput for its first byte.
    source_.base.bytes_in_buffer = 0;
    source_.base.next_input_byte = nullptr;
  }
  ~JpegReader() override {
    if (created_)
      jpeg_destroy_decompress(&cinfo_);
  }
  // cinfo_ points into errors_ and source_, so a copied reader would still use the original's
  // members.
  JpegReader(const JpegReader &) = delete;
  JpegReader &operator=(const JpegReader &) = delete;

  bool readInfo(ImageFileInfo &info, std::string &why) override;
  bool readPixels(void *pixels, void *alpha, std::string &why) override;

private:
  bool start();
  bool decode(unsigned char *pixels);

  jpeg_decompress_struct cinfo_{};
  ErrorManager errors_{};
  SourceManager source_{};
  jpeg_progress_mgr progress_{};
  bool created_ = false;
  ImageFileInfo info_;
};

bool JpegReader::start() {
  cinfo_.err = jpeg_std_error(&errors_.base);
  errors_.base.error_exit = onJpegError;
  errors_.base.emit_message = onJpegMessage;
  if (setjmp(errors_.jump) != 0)
    return false;
  jpeg_create_decompress(&cinfo_);
  created_ = true;
  progress_.progress_monitor = onJpegProgress;
  cinfo_.progress = &progress_;
  cinfo_.src = &source_.base;
  jpeg_read_header(&cinfo_, TRUE);
  return true;
}

bool JpegReader::readInfo(ImageFileInfo &info, std::string &why) {
  if (!start() || errors_.damaged) {
    why = std::string("cannot read as an image: ") + errors_.message;
    return false;
  }
  if (cinfo_.num_components != 1 && cinfo_.num_components != 3) {
    why =
        "unsupported JPEG colour model (" + std::to_string(cinfo_.num_components) + " components)";
    return false;
  }
  info_.width = static_cast<int>(cinfo_.image_width);
  info_.height = static_cast<int>(cinfo_.image_height);
  info_.channels = cinfo_.num_components == 1 ? std::vector<std::string>{"Y"}
                                              : std::vector<std::string>{"R", "G", "B"};
  info_.readChannels = cinfo_.num_components;
  info_.type = image::TexelType::UInt8;
  // A progressive file keeps every coefficient (two bytes each) until its last scan.
  const std::uint64_t samples = static_cast<std::uint64_t>(info_.width) *
                                static_cast<std::uint64_t>(info_.height) *
                                static_cast<std::uint64_t>(cinfo_.num_components);
  info_.bufferBytes = cinfo_.progressive_mode ? 2 * samples : 0;
  info_.layout = cinfo_.progressive_mode ? "progressive scans" : "scanlines";
  // Huffman coding takes at least two bits per block of 8x8 samples of each component (a DC
  // difference and an end of block); progressive scans at least one (the DC, with the AC bands'
  // end-of-block runs taking nearly nothing). Arithmetic coding has no such bound.
  if (!cinfo_.arith_code) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo_.num_components; ++c)
      blocks += static_cast<std::uint64_t>(cinfo_.comp_info[c].width_in_blocks) *
                cinfo_.comp_info[c].height_in_blocks;
    const std::uint64_t least = blocks / (cinfo_.progressive_mode ? 8 : 4);
    if (least > source_.source->size())
      info_.tooShort = "truncated JPEG file (its " + std::to_string(info_.width) + "x" +
                       std::to_string(info_.height) + " pixels take at least " +
                       std::to_string(least) + " bytes, the file has " +
                       std::to_string(source_.source->size()) + ")";
  }
  info = info_;
  return true;
}

bool JpegReader::decode(unsigned char *pixels) {
  if (setjmp(errors_.jump) != 0)
    return false;
  cinfo_.out_color_space = cinfo_.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Set before jpeg_start_decompress, which allocates the working buffers. A progressive 4000 x
  // 3000 RGB file has 36000000 samples, so it gets 72000000 bytes plus 64 MiB; other files get 64
  // MiB. The cap keeps the sum within a 32-bit long.
  cinfo_.mem->max_memory_to_use = static_cast<long>(
      std::min<std::uint64_t>(info_.bufferBytes + (std::uint64_t{64} << 20), 0x7FFFFFFF));
  jpeg_start_decompress(&cinfo_);
  const std::size_t stride = static_cast<std::size_t>(info_.width) * info_.readChannels;
  while (cinfo_.output_scanline < cinfo_.output_height) {
    // Rows are packed without padding, and output_scanline advances with each row read: at width
    // 4000 in RGB, row 2 starts at byte 24000.
    JSAMPROW row = pixels + stride * cinfo_.output_scanline;
    jpeg_read_scanlines(&cinfo_, &row, 1);
  }
  jpeg_finish_decompress(&cinfo_);
  return true;
}

bool JpegReader::readPixels(void *pixels, void * /*alpha*/, std::string &why) {
  if (!decode(static_cast<unsigned char *>(pixels)) || errors_.damaged) {
    why = std::string("truncated or corrupt image file (") + errors_.message + ")";
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<ImageReader> makeJpegReader(const ByteSource &source) {
  unsigned char head[3];
  // The start-of-image marker FF D8 and the first byte of the next marker; null means the source
  // is not a JPEG.
  if (!source.readAt(0, head, 3) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF)
    return nullptr;
  return std::make_unique<JpegReader>(source);
}

} // namespace imagefile
