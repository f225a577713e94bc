// libFuzzer target: the renderer's PNG texture reader on arbitrary bytes, with limits of 4096
// pixels per side and 4M pixels in all. Each input is decoded three ways: from memory as given;
// from memory with every chunk's CRC recomputed (so mutations get past libpng's CRC check into the
// chunk parsers); and as a file through readPng. Besides the sanitizers' checks, it aborts when
//   - a failure leaves the output image changed, or its message is empty, more than one line, or
//     does not start with the name it was given;
//   - a success gives an image over the limits, with data not matching its size, or with a
//     channel outside 0..1;
//   - decoding from memory and from a file disagree in outcome, message or pixels.
//
// libFuzzer's -malloc_limit_mb enforces the bound on any one allocation (see CMakeLists.txt).

#include "render/png_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const render::PngLimits kLimits = {4096, std::uint64_t{4} << 20};
const std::string kName = "fuzz.png";

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "decodePng: %s\n", what.c_str());
  std::abort();
}

/// An image that no decode produces, to see whether a failed decode wrote into it.
render::Image sentinel() {
  render::Image image;
  image.resize(3, 1, -7.0f);
  return image;
}

bool sameImage(const render::Image &a, const render::Image &b) {
  return a.width == b.width && a.height == b.height &&
         (a.rgb.empty() || std::memcmp(a.rgb.data(), b.rgb.data(), a.rgb.size() * 4) == 0) &&
         a.rgb.size() == b.rgb.size();
}

struct Outcome {
  bool ok;
  render::Image image;
  std::string error; ///< without the leading name
};

void checkOutcome(bool ok, const render::Image &image, const std::string &error,
                  const std::string &name) {
  if (!ok) {
    if (!sameImage(image, sentinel()))
      fail("a failed decode changed the output image");
    if (error.size() <= name.size() + 2 || error.compare(0, name.size() + 2, name + ": ") != 0)
      fail("message does not start with \"" + name + ": \": \"" + error + "\"");
    if (error.find('\n') != std::string::npos || error.find('\r') != std::string::npos)
      fail("message is more than one line: \"" + error + "\"");
    return;
  }
  if (image.width < 1 || image.height < 1 || image.width > kLimits.maxSide ||
      image.height > kLimits.maxSide ||
      static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) >
          kLimits.maxPixels)
    fail("decoded an image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
         ", outside the limits");
  if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3u)
    fail("image data does not match its size");
  for (float c : image.rgb)
    if (!(c >= 0.0f && c <= 1.0f))
      fail("a channel is outside 0..1: " + std::to_string(c));
}

Outcome decodeMemory(const std::uint8_t *data, std::size_t size) {
  Outcome o{false, sentinel(), ""};
  std::string error;
  o.ok = render::decodePng(data, size, o.image, error, kName, kLimits);
  checkOutcome(o.ok, o.image, error, kName);
  o.error = o.ok ? "" : error.substr(kName.size());
  return o;
}

/// A file holding the input, for readPng: a memory file, rewritten for each input.
class InputFile {
public:
  InputFile() {
    fd_ = memfd_create("fuzz-png", 0);
    if (fd_ < 0)
      fail("memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string &write(const std::uint8_t *data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0)
      fail("ftruncate failed");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0)
        fail("pwrite failed");
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

private:
  int fd_ = -1;
  std::string path_;
};

Outcome decodeFile(const std::uint8_t *data, std::size_t size) {
  static InputFile file;
  const std::string &path = file.write(data, size);
  Outcome o{false, sentinel(), ""};
  std::string error;
  o.ok = render::readPng(path, o.image, error, kLimits);
  checkOutcome(o.ok, o.image, error, path);
  o.error = o.ok ? "" : error.substr(path.size());
  return o;
}

/// The input with each complete chunk's CRC recomputed.
std::vector<std::uint8_t> withGoodCrcs(const std::uint8_t *data, std::size_t size) {
  std::vector<std::uint8_t> fixed(data, data + size);
  std::size_t at = 8;
  while (at + 12 <= size) {
    const std::uint32_t length = (std::uint32_t{data[at]} << 24) |
                                 (std::uint32_t{data[at + 1]} << 16) |
                                 (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    if (length > size - at - 12)
      break;
    const uLong crc = crc32(0L, data + at + 4, static_cast<uInt>(length + 4));
    std::uint8_t *out = fixed.data() + at + 8 + length;
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    at += 12 + length;
  }
  return fixed;
}

const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Checked at start-up: libpng allocates a buffer of a metadata chunk's declared length (text,
// ICC profile, suggested palette, EXIF, calibration; up to 2 GiB) before it reads the chunk's data,
// so a decoder that lets libpng parse those chunks can be made to allocate gigabytes by a 100-byte
// file. decodePng has libpng skip them; the probe below fails the run if that ever changes.
std::size_t largestAllocation = 0;
bool watchingAllocations = false;

void onMalloc(const volatile void *, std::size_t size) {
  if (watchingAllocations && size > largestAllocation)
    largestAllocation = size;
}

void onFree(const volatile void *) {}

/// Decodes a truncated PNG whose tEXt chunk declares 80 MiB, watching the allocations.
bool decoderAllocatesDeclaredChunkLength() {
  std::vector<std::uint8_t> probe(kSignature, kSignature + 8);
  const std::uint8_t header[] = {0, 0,    0, 13, 'I', 'H', 'D', 'R', 0,   0,   0,   1,
                                 0, 0,    0, 1,  8,   0,   0,   0,   0,   0,   0,   0,
                                 0, 0x05, 0, 0,  0,   't', 'E', 'X', 't', 'a', 'b', 'c'};
  probe.insert(probe.end(), header, header + sizeof header);
  const uLong crc = crc32(0L, probe.data() + 12, 17);
  for (int i = 0; i < 4; ++i)
    probe[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  render::Image image;
  std::string error;
  watchingAllocations = true;
  render::decodePng(probe.data(), probe.size(), image, error, kName, kLimits);
  watchingAllocations = false;
  return largestAllocation >= 64u << 20;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (decoderAllocatesDeclaredChunkLength()) {
    std::fprintf(stderr,
                 "fuzz_png_decode: decodePng allocates %zu bytes for a chunk that declares "
                 "80 MiB\n",
                 largestAllocation);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const Outcome memory = decodeMemory(data, size);
  const Outcome file = decodeFile(data, size);
  if (memory.ok != file.ok || memory.error != file.error || !sameImage(memory.image, file.image))
    fail("memory and file decodes differ: \"" + memory.error + "\" vs \"" + file.error + "\"");

  if (size > 8 && std::memcmp(data, kSignature, 8) == 0) {
    const std::vector<std::uint8_t> fixed = withGoodCrcs(data, size);
    if (std::memcmp(fixed.data(), data, size) != 0)
      decodeMemory(fixed.data(), fixed.size());
  }
  return 0;
}
