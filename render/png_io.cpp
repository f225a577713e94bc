#include "render/png_io.h"

#include "render/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>

namespace render {
namespace {

// libpng reports errors by calling an error function that must not return; it longjmps back to the
// setjmp in decodeWithLibpng / encodeWithLibpng. Those two functions therefore hold no objects with
// destructors: every std:: object they touch lives in the caller's frame and is reached through a
// pointer, and allocations that can throw are done through noexcept helpers.

std::string describeErrno(int code) { return std::generic_category().message(code); }

void copyMessage(char *dst, std::size_t capacity, const char *src) {
  std::snprintf(dst, capacity, "%s", src != nullptr ? src : "unknown error");
}

/// Where decoded bytes come from: a memory block or a FILE*. Tracks the stream offset so the IHDR
/// width and height can be reported when libpng rejects an oversized image.
struct ReadSource {
  const unsigned char *data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  std::FILE *file = nullptr;

  std::uint64_t offset = 0;
  unsigned char head[24] = {};
  bool truncated = false;
  int readErrno = 0;
};

void remember(ReadSource &src, const unsigned char *bytes, std::size_t n) {
  for (std::size_t i = 0; i < n && src.offset + i < sizeof src.head; ++i)
    src.head[src.offset + i] = bytes[i];
  src.offset += n;
}

/// Reads up to n bytes; returns the number read. Sets truncated/readErrno when short.
std::size_t readSome(ReadSource &src, unsigned char *out, std::size_t n) {
  std::size_t got = 0;
  if (src.file != nullptr) {
    got = std::fread(out, 1, n, src.file);
    if (got != n) {
      if (std::ferror(src.file))
        src.readErrno = errno != 0 ? errno : EIO;
      else
        src.truncated = true;
    }
  } else {
    std::size_t left = src.size - src.pos;
    got = n <= left ? n : left;
    if (got > 0)
      std::memcpy(out, src.data + src.pos, got);
    src.pos += got;
    if (got != n)
      src.truncated = true;
  }
  remember(src, out, got);
  return got;
}

struct DecodeState {
  ReadSource *source = nullptr;
  const PngLimits *limits = nullptr;
  Image *image = nullptr;                    // receives the pixels
  std::vector<unsigned char> *row = nullptr; // one row in libpng's output layout
  char message[200] = {};
  bool sideLimitWarning = false; // libpng refused the IHDR because of png_set_user_limits
  bool tooLarge = false;         // our own check of the IHDR against the limits
  bool outOfMemory = false;
  std::uint32_t width = 0, height = 0;
};

void onDecodeError(png_structp png, png_const_charp msg) {
  auto *st = static_cast<DecodeState *>(png_get_error_ptr(png));
  copyMessage(st->message, sizeof st->message, msg);
  png_longjmp(png, 1);
}

void onDecodeWarning(png_structp png, png_const_charp msg) {
  auto *st = static_cast<DecodeState *>(png_get_error_ptr(png));
  if (msg != nullptr && std::strstr(msg, "exceeds user limit") != nullptr)
    st->sideLimitWarning = true;
}

void onRead(png_structp png, png_bytep out, std::size_t n) {
  auto *src = static_cast<ReadSource *>(png_get_io_ptr(png));
  if (readSome(*src, out, n) != n)
    png_error(png, "read failed");
}

bool allocate(DecodeState *st, std::uint32_t w, std::uint32_t h, std::size_t rowBytes) noexcept {
  try {
    st->row->assign(rowBytes, 0);
    st->image->resize(static_cast<int>(w), static_cast<int>(h));
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
}

inline float sampleAt(const unsigned char *p, int depth, std::size_t i) {
  if (depth == 16)
    return static_cast<float>((p[2 * i] << 8) | p[2 * i + 1]) / 65535.0f;
  return static_cast<float>(p[i]) / 255.0f;
}

/// Converts `count` pixels of one libpng output row; pixel i goes to image x = firstX + i * stepX.
void storeRow(Image &img, const unsigned char *row, int channels, int depth, int y, int firstX,
              int stepX, std::uint32_t count) {
  const bool grey = channels <= 2;
  for (std::uint32_t i = 0; i < count; ++i) {
    float *px = img.at(firstX + static_cast<int>(i) * stepX, y);
    const std::size_t base = static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
    if (grey) {
      px[0] = px[1] = px[2] = sampleAt(row, depth, base);
    } else {
      px[0] = sampleAt(row, depth, base);
      px[1] = sampleAt(row, depth, base + 1);
      px[2] = sampleAt(row, depth, base + 2);
    }
  }
}

bool decodeWithLibpng(DecodeState *st) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, st, onDecodeError, onDecodeWarning);
  if (png == nullptr) {
    st->outOfMemory = true;
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    st->outOfMemory = true;
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  const PngLimits &limits = *st->limits;
  const png_uint_32 side = limits.maxSide > 0 ? static_cast<png_uint_32>(limits.maxSide) : 1u;
  png_set_user_limits(png, side, side);
  // Metadata chunks are skipped unread: libpng allocates a chunk's declared length (up to 2 GiB)
  // for text, ICC profile, palette-suggestion, EXIF and calibration chunks before reading them,
  // so a file of a few hundred bytes could claim that much. None of them affects the pixels read.
  static const png_byte metadataChunks[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0pCAL\0sCAL\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, metadataChunks,
                              static_cast<int>(sizeof metadataChunks / 5));
  png_set_read_fn(png, st->source, onRead);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  st->width = w;
  st->height = h;
  // libpng has already refused zero sizes and sides over `side`; this also covers maxPixels.
  if (w > side || h > side || static_cast<std::uint64_t>(w) * h > limits.maxPixels) {
    st->tooLarge = true;
    png_error(png, "image too large");
  }

  if (colorType == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  // Interlacing is undone by storeRow (see below), so libpng never needs the whole image.
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (channels < 1 || channels > 4 || (depth != 8 && depth != 16) ||
      rowBytes < static_cast<std::size_t>(w) * static_cast<std::size_t>(channels) * (depth / 8))
    png_error(png, "unsupported pixel layout");
  if (!allocate(st, w, h, rowBytes)) {
    st->outOfMemory = true;
    png_error(png, "out of memory");
  }
  unsigned char *row = st->row->data();

  if (interlace == PNG_INTERLACE_ADAM7) {
    // Without png_set_interlace_handling libpng delivers the seven reduced images one after the
    // other, skipping empty ones; each pixel is placed at its position in the full image.
    for (int pass = 0; pass < 7; ++pass) {
      const png_uint_32 cols = PNG_PASS_COLS(w, pass);
      const png_uint_32 rows = PNG_PASS_ROWS(h, pass);
      if (cols == 0 || rows == 0)
        continue;
      const int firstX = static_cast<int>(PNG_COL_FROM_PASS_COL(0, pass));
      const int stepX = static_cast<int>(PNG_COL_FROM_PASS_COL(1, pass)) - firstX;
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(png, row, nullptr);
        storeRow(*st->image, row, channels, depth, static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)),
                 firstX, stepX, cols);
      }
    }
  } else {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row, nullptr);
      storeRow(*st->image, row, channels, depth, static_cast<int>(y), 0, 1, w);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::uint32_t bigEndian32(const unsigned char *p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::string tooLargeMessage(const std::string &name, std::uint32_t w, std::uint32_t h,
                            const PngLimits &limits) {
  return name + ": image is " + std::to_string(w) + "x" + std::to_string(h) +
         " pixels, over the limit of " + std::to_string(limits.maxSide) + " per side and " +
         std::to_string(limits.maxPixels) + " in all";
}

bool decodeFrom(ReadSource &src, Image &out, std::string &error, const std::string &name,
                const PngLimits &limits) {
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  unsigned char sig[8] = {};
  const std::size_t got = readSome(src, sig, sizeof sig);
  if (src.readErrno != 0) {
    error = name + ": cannot read: " + describeErrno(src.readErrno);
    return false;
  }
  if (got == 0) {
    error = name + ": not a PNG file (it is empty)";
    return false;
  }
  if (std::memcmp(sig, signature, got) != 0) {
    error = name + ": not a PNG file";
    return false;
  }
  if (got < sizeof sig) {
    error = name + ": truncated PNG file";
    return false;
  }

  Image decoded;
  std::vector<unsigned char> row;
  DecodeState st;
  st.source = &src;
  st.limits = &limits;
  st.image = &decoded;
  st.row = &row;
  if (!decodeWithLibpng(&st)) {
    if (src.readErrno != 0) {
      error = name + ": cannot read: " + describeErrno(src.readErrno);
    } else if (st.tooLarge) {
      error = tooLargeMessage(name, st.width, st.height, limits);
    } else if (st.sideLimitWarning) {
      // libpng stopped at the IHDR before returning its size; the size is at bytes 16..23.
      error = tooLargeMessage(name, bigEndian32(src.head + 16), bigEndian32(src.head + 20), limits);
    } else if (st.outOfMemory) {
      error = name + ": not enough memory to decode the image";
    } else if (src.truncated) {
      error = name + ": truncated PNG file";
    } else {
      error = name + ": corrupt PNG file (" + st.message + ")";
    }
    return false;
  }
  out = std::move(decoded);
  return true;
}

// ---- writing ----------------------------------------------------------------------------------

struct WriteState {
  std::vector<unsigned char> *bytes = nullptr; // the encoded file
  const Image *image = nullptr;
  std::vector<unsigned char> *row = nullptr;
  bool outOfMemory = false;
  char message[200] = {};
};

void onEncodeError(png_structp png, png_const_charp msg) {
  auto *st = static_cast<WriteState *>(png_get_error_ptr(png));
  copyMessage(st->message, sizeof st->message, msg);
  png_longjmp(png, 1);
}

void onEncodeWarning(png_structp, png_const_charp) {}

bool append(std::vector<unsigned char> &bytes, const unsigned char *data, std::size_t n) noexcept {
  try {
    bytes.insert(bytes.end(), data, data + n);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
}

void onWrite(png_structp png, png_bytep data, std::size_t n) {
  auto *st = static_cast<WriteState *>(png_get_io_ptr(png));
  if (!append(*st->bytes, data, n)) {
    st->outOfMemory = true;
    png_error(png, "out of memory");
  }
}

void onFlush(png_structp) {}

bool encodeWithLibpng(WriteState *st) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, st, onEncodeError, onEncodeWarning);
  if (png == nullptr) {
    st->outOfMemory = true;
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    st->outOfMemory = true;
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const Image &img = *st->image;
  png_set_write_fn(png, st, onWrite, onFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  unsigned char *row = st->row->data();
  const std::size_t rowValues = static_cast<std::size_t>(img.width) * 3u;
  for (int y = 0; y < img.height; ++y) {
    const float *src = img.at(0, y);
    for (std::size_t i = 0; i < rowValues; ++i)
      row[i] = toByte(src[i]);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool decodePng(const unsigned char *data, std::size_t size, Image &out, std::string &error,
               const std::string &nameForErrors, const PngLimits &limits) {
  ReadSource src;
  src.data = data;
  src.size = data != nullptr ? size : 0;
  return decodeFrom(src, out, error, nameForErrors, limits);
}

bool readPng(const std::string &path, Image &out, std::string &error, const PngLimits &limits) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot open: " + describeErrno(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = path + ": is a directory, not a PNG file";
    return false;
  }
  std::FILE *file = fdopen(fd, "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + describeErrno(errno);
    close(fd);
    return false;
  }
  ReadSource src;
  src.file = file;
  const bool ok = decodeFrom(src, out, error, path, limits);
  std::fclose(file);
  return ok;
}

unsigned char toByte(float c) {
  if (!(c > 0.0f))
    return 0; // also NaN
  if (c >= 1.0f)
    return 255;
  // c * 255 is exact in double, so this rounds the true product, halves upwards.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): exact sum of a value in (0, 255), so no misround
  return static_cast<unsigned char>(static_cast<double>(c) * 255.0 + 0.5);
}

bool encodePng(const Image &img, std::vector<unsigned char> &bytes, std::string &error,
               const std::string &nameForErrors) {
  if (img.width <= 0 || img.height <= 0) {
    error = nameForErrors + ": cannot write an image of size " + std::to_string(img.width) + "x" +
            std::to_string(img.height);
    return false;
  }
  if (img.rgb.size() != static_cast<std::size_t>(img.width) * img.height * 3u) {
    error = nameForErrors + ": image data does not match its size " + std::to_string(img.width) +
            "x" + std::to_string(img.height);
    return false;
  }
  std::vector<unsigned char> row, encoded;
  try {
    row.resize(static_cast<std::size_t>(img.width) * 3u);
  } catch (const std::bad_alloc &) {
    error = nameForErrors + ": not enough memory to write the image";
    return false;
  }
  WriteState st;
  st.bytes = &encoded;
  st.image = &img;
  st.row = &row;
  if (!encodeWithLibpng(&st)) {
    error =
        nameForErrors + (st.outOfMemory ? std::string(": not enough memory to write the image")
                                        : ": cannot encode the image: " + std::string(st.message));
    return false;
  }
  bytes = std::move(encoded);
  return true;
}

bool writePngAtomic(const std::string &path, const Image &img, std::string &error) {
  if (path.empty()) {
    error = "output file name is empty";
    return false;
  }
  std::vector<unsigned char> bytes;
  return encodePng(img, bytes, error, path) &&
         writeOutputFile(path, bytes.data(), bytes.size(), error);
}

} // namespace render
