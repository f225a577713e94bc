// SPDX-License-Identifier: Apache-2.0
#include "imagefile/dpx_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imagefile {
namespace {

// Field offsets (SMPTE 268M).
constexpr std::size_t kDataOffset = 4, kVersion = 8, kFileSize = 16, kDittoKey = 20,
                      kGenericSize = 24, kIndustrySize = 28, kUserSize = 32, kCreator = 160,
                      kCopyright = 460, kEncryption = 660;
constexpr std::size_t kOrientation = 768, kElements = 770, kPixelsPerLine = 772,
                      kLinesPerElement = 776;
constexpr std::size_t kElement = 780; ///< the first image element's 72 bytes
// These offsets count from kElement, not from the start of the file, so they are added to the
// element pointer `e`: the bit size sits at byte 780 + 23 = 803.
constexpr std::size_t kDataSign = 0, kLowData = 4, kLowQuantity = 8, kHighData = 12,
                      kHighQuantity = 16, kDescriptor = 20, kTransfer = 21, kColorimetric = 22,
                      kBitSize = 23, kPacking = 24, kEncoding = 26, kElementOffset = 28,
                      kLineEndPadding = 32, kImageEndPadding = 36;
constexpr std::size_t kAspectRatio = 1628;         ///< orientation header: two uint32
constexpr std::size_t kFilmFrameRate = 1724;       ///< film header
constexpr std::size_t kTelevisionFrameRate = 1940; ///< television header
// parseDpxHeader refuses anything shorter, so the fields below this offset can be read without
// another length check. The film and television frame rates lie beyond it and are checked one by
// one.
constexpr std::size_t kMinimumHeader = 1664;       ///< the generic and image headers
// Read as a float, the same 32 ones are a NaN, which rate() turns into 0.
constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;

// The index is the header's code for both the transfer and the colorimetric byte, so the order
// must not change. dpxMetadata looks names up by code, and setDpxMetadata searches for the exact
// same spelling to get the code back.
const char *const kTransferNames[] = {
    "User defined",         "Printing density",          "Linear",
    "Logarithmic",          "Unspecified video",         "SMPTE 274M",
    "ITU-R 709-4",          "ITU-R 601-5 system B or G", "ITU-R 601-5 system M",
    "NTSC composite video", "PAL composite video",       "Z depth linear",
    "Z depth homogeneous"};
constexpr int kTransferCount = sizeof kTransferNames / sizeof kTransferNames[0];

/// Reads and writes the header's numbers in its byte order.
struct Fields {
  // True when the most significant byte comes first. The accessors work by shifts on single bytes,
  // so neither the host's byte order nor the pointer's alignment matters.
  bool big;
  std::uint32_t u32(const unsigned char *p) const {
    return big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                     (std::uint32_t{p[2]} << 8) | p[3]
               : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                     (std::uint32_t{p[1]} << 8) | p[0];
  }
  std::uint16_t u16(const unsigned char *p) const {
    return static_cast<std::uint16_t>(big ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
  }
  float f32(const unsigned char *p) const {
    const std::uint32_t bits = u32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  void put32(unsigned char *p, std::uint32_t v) const {
    // The loop goes from the highest byte of `v` to the lowest: at i = 0 the top byte goes to p[0]
    // in big-endian order and to p[3] in little-endian order.
    for (int i = 0; i < 4; ++i)
      p[big ? i : 3 - i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  }
  void put16(unsigned char *p, std::uint16_t v) const {
    p[big ? 0 : 1] = static_cast<unsigned char>(v >> 8);
    p[big ? 1 : 0] = static_cast<unsigned char>(v);
  }
  void putFloat(unsigned char *p, float f) const {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(p, bits);
  }
};

// Stops at the first zero byte or after `n` bytes, so a field filled to its end needs no
// terminator. Bytes outside printable ASCII become '?'.
std::string text(const unsigned char *p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && p[i] != 0; ++i)
    s += static_cast<char>(p[i] >= 32 && p[i] < 127 ? p[i] : '?');
  return s;
}

/// The rate as read: finite and positive, else 0 (undefined).
float rate(float r) { return std::isfinite(r) && r > 0.0f && r < 1e6f ? r : 0.0f; }

// The packing field counts for 10 and 12 bits alone; with 8 or 16 bits a packing of 0 does not
// mean a bit stream.
bool packed(const DpxHeader &h) { return (h.bits == 10 || h.bits == 12) && h.packing == 0; }

} // namespace

// The order is that of the samples in the file, which the reader uses to find a channel's index.
// An empty list marks a descriptor that parseDpxHeader rejects.
std::vector<std::string> DpxHeader::channels() const {
  switch (descriptor) {
  case 1:
    return {"R"};
  case 2:
    return {"G"};
  case 3:
    return {"B"};
  case 4:
    return {"A"};
  case 6:
    return {"Y"};
  case 50:
    return {"R", "G", "B"};
  case 51:
    return {"R", "G", "B", "A"};
  case 52:
    return {"A", "B", "G", "R"};
  default:
    return {};
  }
}

// The tests run from the specific to the general, and the last line relies on the others having
// taken everything but 10 bits filled. Packed rows round up to whole words: 15 samples of 10 bits
// are 150 bits, so 5 words or 20 bytes. Filled, 4 samples need 2 words or 8 bytes.
std::uint64_t DpxHeader::rowBytes() const {
  const std::uint64_t samples = std::uint64_t{width} * channels().size();
  if (bits == 8)
    return samples;
  if (bits == 16 || (bits == 12 && packing != 0))
    return samples * 2;
  if (packed(*this))
    return (samples * bits + 31) / 32 * 4;
  return (samples + 2) / 3 * 4; // 10 bits, filled
}

bool isDpxMagic(const unsigned char *bytes) {
  return std::memcmp(bytes, "SDPX", 4) == 0 || std::memcmp(bytes, "XPDS", 4) == 0;
}

// Everything is gathered in a local header and copied out at the very end, so `header` keeps its
// old contents on failure. The length is tested before the magic number, and both before any field
// is read.
bool parseDpxHeader(const unsigned char *bytes, std::size_t available, std::uint64_t fileSize,
                    DpxHeader &header, std::string &why) {
  if (available < kMinimumHeader || !isDpxMagic(bytes)) {
    why = "truncated or corrupt DPX header (" + std::to_string(available) + " bytes)";
    return false;
  }
  DpxHeader h;
  h.bigEndian = bytes[0] == 'S';
  // The byte order comes from the magic number and must be known before the first number is read.
  const Fields f{h.bigEndian};
  const unsigned char *e = bytes + kElement;
  h.dataOffset = f.u32(bytes + kDataOffset);
  h.width = f.u32(bytes + kPixelsPerLine);
  h.height = f.u32(bytes + kLinesPerElement);
  h.descriptor = e[kDescriptor];
  h.transfer = e[kTransfer];
  h.colorimetric = e[kColorimetric];
  h.bits = e[kBitSize];
  h.packing = f.u16(e + kPacking);
  // The element's own data offset wins over the one in the generic header, unless it is zero or
  // undefined.
  const std::uint32_t elementOffset = f.u32(e + kElementOffset);
  if (elementOffset != 0 && elementOffset != kUndefined)
    h.dataOffset = elementOffset;
  h.lineEndPadding = f.u32(e + kLineEndPadding);
  // An undefined padding has to count as none; taken as a number it would add about 4 GB to each
  // row's stride.
  if (h.lineEndPadding == kUndefined)
    h.lineEndPadding = 0;
  h.copyright = text(bytes + kCopyright, 200);
  if (available >= kAspectRatio + 8) {
    h.aspectHorizontal = f.u32(bytes + kAspectRatio);
    h.aspectVertical = f.u32(bytes + kAspectRatio + 4);
  }
  // A file may end between the 1664-byte minimum and these fields; the rates then keep their
  // default 0, meaning undefined.
  if (available >= kFilmFrameRate + 4)
    h.frameRate = rate(f.f32(bytes + kFilmFrameRate));
  if (available >= kTelevisionFrameRate + 4)
    h.temporalFrameRate = rate(f.f32(bytes + kTelevisionFrameRate));
  const std::uint16_t orientation = f.u16(bytes + kOrientation);
  const std::uint16_t elements = f.u16(bytes + kElements);
  const std::uint32_t sign = f.u32(e + kDataSign);
  const std::uint16_t encoding = f.u16(e + kEncoding);
  // The upper bound on width and height lets DpxReader::readInfo cast them to int without
  // overflow.
  if (elements == 0 || elements > 8 || h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF ||
      h.height > 0x7FFFFFFF) {
    why = "corrupt DPX header (" + std::to_string(elements) + " image elements of " +
          std::to_string(h.width) + "x" + std::to_string(h.height) + " pixels)";
    return false;
  }
  if (h.channels().empty()) {
    why = "unsupported DPX image layout (descriptor " + std::to_string(h.descriptor) +
          "; this reader takes luma, R, G, B, alpha, RGB, RGBA and ABGR)";
    return false;
  }
  // For 10 and 12 bits the packing must be 0, 1 or 2, as unpackDpxRow picks its shifts from it.
  // For 8 and 16 bits any value passes, since it is not used there.
  const bool filled = h.packing == 1 || h.packing == 2;
  const bool layout =
      h.bits == 8 || h.bits == 16 || ((h.bits == 10 || h.bits == 12) && (filled || h.packing == 0));
  if (!layout) {
    why = "unsupported DPX image layout (" + std::to_string(h.bits) + "-bit samples, packing " +
          std::to_string(h.packing) + ")";
    return false;
  }
  if (sign != 0 || encoding != 0 || orientation != 0) {
    why = std::string("unsupported DPX image layout (") +
          (sign != 0       ? "signed samples"
           : encoding != 0 ? "run-length encoded"
                           : "orientation " + std::to_string(orientation) +
                                 "; this reader takes left to right, top to bottom") +
          ")";
    return false;
  }
  // The rows must lie within the file: nothing is allocated for data the file cannot hold.
  const std::uint64_t row = h.rowBytes(), stride = row + h.lineEndPadding;
  // An offset past the end counts as no data at all; the plain subtraction would wrap round to a
  // huge number.
  const std::uint64_t held = h.dataOffset <= fileSize ? fileSize - h.dataOffset : 0;
  // The last row needs no padding after it, so one row is set apart and the rest are counted in
  // strides. Dividing instead of multiplying avoids overflow. For 1920x1080 RGB at 10 bits filled,
  // a row is 7680 bytes; a file of 2048 + 8294400 bytes leaves 8286720 / 1079 = 7680, which just
  // fits.
  if (h.dataOffset < kMinimumHeader || row > held ||
      (h.height > 1 && stride > (held - row) / (h.height - 1))) {
    why = "truncated DPX file (" + std::to_string(h.width) + "x" + std::to_string(h.height) +
          " pixels in rows of " + std::to_string(stride) + " bytes from offset " +
          std::to_string(h.dataOffset) + ", the file has " + std::to_string(fileSize) + ")";
    return false;
  }
  header = h;
  return true;
}

// The order matters: zeros first, then the undefined ranges as ones, then the known values over
// them. A value written before the fill would be lost. The header's own dataOffset and
// lineEndPadding are not used: the data starts at kSize and rows follow each other without
// padding.
std::vector<unsigned char> dpxHeaderBytes(const DpxHeader &h) {
  std::vector<unsigned char> b(DpxHeader::kSize, 0);
  const Fields f{h.bigEndian};
  // Undefined numbers are all ones, undefined text all zeros: the orientation header's offsets,
  // centre and original size, borders, aspect ratio and scanned size; the film header's numbers;
  // the television header's (set below where defined).
  for (const auto &[from, to] :
       {std::pair<std::size_t, std::size_t>{1408, 1432}, {1620, 1644}, {1712, 1732}, {1920, 1972}})
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(from),
              b.begin() + static_cast<std::ptrdiff_t>(to), 0xFF);
  std::memcpy(b.data(), h.bigEndian ? "SDPX" : "XPDS", 4);
  f.put32(&b[kDataOffset], DpxHeader::kSize);
  std::memcpy(&b[kVersion], "V2.0", 4);
  f.put32(&b[kFileSize], static_cast<std::uint32_t>(DpxHeader::kSize + h.rowBytes() * h.height));
  f.put32(&b[kDittoKey], 1);
  // This and the industry size below add up to kSize: 1664 + 384 = 2048.
  f.put32(&b[kGenericSize], 1664);
  f.put32(&b[kIndustrySize], 384);
  f.put32(&b[kUserSize], 0);
  // The 17 characters are copied without a terminator; the zeroed buffer supplies it.
  std::memcpy(&b[kCreator], "radialwarp-render", 17);
  // The field has 200 bytes, so at most 199 are copied and a zero byte always ends the text.
  std::memcpy(&b[kCopyright], h.copyright.data(), std::min<std::size_t>(h.copyright.size(), 199));
  f.put32(&b[kEncryption], kUndefined);
  f.put16(&b[kOrientation], 0);
  f.put16(&b[kElements], 1);
  f.put32(&b[kPixelsPerLine], h.width);
  f.put32(&b[kLinesPerElement], h.height);
  unsigned char *e = &b[kElement];
  f.put32(e + kDataSign, 0);
  f.put32(e + kLowData, 0);
  f.putFloat(e + kLowQuantity, 0.0f);
  // The highest code stands for the quantity 1.0 and code 0 for 0.0; at 10 bits this is 1023.
  f.put32(e + kHighData, h.maxCode());
  f.putFloat(e + kHighQuantity, 1.0f);
  e[kDescriptor] = h.descriptor;
  e[kTransfer] = h.transfer;
  e[kColorimetric] = h.colorimetric;
  e[kBitSize] = h.bits;
  f.put16(e + kPacking, h.packing);
  f.put16(e + kEncoding, 0);
  f.put32(e + kElementOffset, DpxHeader::kSize);
  f.put32(e + kLineEndPadding, 0);
  f.put32(e + kImageEndPadding, 0);
  // Zero means undefined in DpxHeader, so the ones filled in above are left standing; the frame
  // rates below work the same way.
  if (h.aspectHorizontal != 0 && h.aspectVertical != 0) {
    f.put32(&b[kAspectRatio], h.aspectHorizontal);
    f.put32(&b[kAspectRatio + 4], h.aspectVertical);
  }
  if (h.frameRate > 0.0f)
    f.putFloat(&b[kFilmFrameRate], h.frameRate);
  if (h.temporalFrameRate > 0.0f)
    f.putFloat(&b[kTelevisionFrameRate], h.temporalFrameRate);
  return b;
}

// `row` must hold rowBytes() bytes and `codes` have room for width * channels values. The branch
// order matters: 12 bits in 16-bit words is handled before packing 0, so the final branch is left
// with 10 bits filled.
void unpackDpxRow(const DpxHeader &h, const unsigned char *row, std::uint16_t *codes) {
  const Fields f{h.bigEndian};
  const std::size_t samples = std::size_t{h.width} * h.channels().size();
  if (h.bits == 8) {
    std::copy(row, row + samples, codes);
  } else if (h.bits == 16) {
    for (std::size_t i = 0; i < samples; ++i)
      codes[i] = f.u16(row + 2 * i);
  } else if (h.bits == 12 && h.packing != 0) {
    // Method A keeps the code in the upper 12 bits, so 0xABC0 gives 0xABC. Method B needs no
    // shift, and the mask drops whatever the four padding bits hold.
    const int shift = h.packing == 1 ? 4 : 0;
    for (std::size_t i = 0; i < samples; ++i)
      codes[i] = static_cast<std::uint16_t>((f.u16(row + 2 * i) >> shift) & 0xFFF);
  } else if (h.packing == 0) {
    // A stream of bits through 32-bit words, each word's lowest bits first.
    const unsigned mask = h.maxCode();
    std::uint64_t bit = 0;
    for (std::size_t i = 0; i < samples; ++i, bit += h.bits) {
      const std::size_t word = static_cast<std::size_t>(bit / 32);
      const unsigned at = static_cast<unsigned>(bit % 32);
      std::uint64_t v = f.u32(row + 4 * word) >> at;
      // A sample can straddle two words. At 10 bits the fourth sample starts at bit 30: two bits
      // come from the top of word 0 and the other eight from the bottom of word 1. The next word
      // is touched only in this case, so the read stays within the row.
      if (at + h.bits > 32)
        v |= std::uint64_t{f.u32(row + 4 * word + 4)} << (32 - at);
      codes[i] = static_cast<std::uint16_t>(v & mask);
    }
  } else {
    // Three 10-bit samples a word, the first at the top; method A pads the bottom two bits.
    const int base = h.packing == 1 ? 22 : 20;
    for (std::size_t i = 0; i < samples; ++i) {
      const std::uint32_t w = f.u32(row + 4 * (i / 3));
      // The shifts for the three samples are 22, 12 and 2 in method A, and 20, 10 and 0 in method
      // B.
      codes[i] = static_cast<std::uint16_t>((w >> (base - 10 * static_cast<int>(i % 3))) & 0x3FF);
    }
  }
}

// The inverse of unpackDpxRow, with the same branch order and shifts. Codes must not exceed
// maxCode(): the packed branch does not mask them, so a larger one would spill into its
// neighbour's bits.
void packDpxRow(const DpxHeader &h, const std::uint16_t *codes, unsigned char *row) {
  const Fields f{h.bigEndian};
  const std::size_t samples = std::size_t{h.width} * h.channels().size();
  std::fill(row, row + h.rowBytes(), 0);
  if (h.bits == 8) {
    for (std::size_t i = 0; i < samples; ++i)
      row[i] = static_cast<unsigned char>(codes[i]);
  } else if (h.bits == 16) {
    for (std::size_t i = 0; i < samples; ++i)
      f.put16(row + 2 * i, codes[i]);
  } else if (h.bits == 12 && h.packing != 0) {
    const int shift = h.packing == 1 ? 4 : 0;
    for (std::size_t i = 0; i < samples; ++i)
      f.put16(row + 2 * i, static_cast<std::uint16_t>(codes[i] << shift));
  } else if (h.packing == 0) {
    // The words are built as plain numbers first, because a sample may touch two of them, and get
    // the file's byte order when stored at the end.
    std::vector<std::uint32_t> words(h.rowBytes() / 4, 0);
    std::uint64_t bit = 0;
    for (std::size_t i = 0; i < samples; ++i, bit += h.bits) {
      const std::size_t word = static_cast<std::size_t>(bit / 32);
      const unsigned at = static_cast<unsigned>(bit % 32);
      // Bits shifted beyond bit 31 drop out here and are put into the next word below. For a
      // 10-bit code at bit 30, the low two bits stay and the code shifted right by 2 goes on.
      words[word] |= static_cast<std::uint32_t>(codes[i]) << at;
      if (at + h.bits > 32)
        words[word + 1] |= static_cast<std::uint32_t>(codes[i]) >> (32 - at);
    }
    for (std::size_t w = 0; w < words.size(); ++w)
      f.put32(row + 4 * w, words[w]);
  } else {
    const int base = h.packing == 1 ? 22 : 20;
    for (std::size_t w = 0; w * 3 < samples; ++w) {
      std::uint32_t word = 0;
      // The last word may have fewer than three samples, and its unused places stay zero: with 4
      // samples the second word carries one.
      for (std::size_t k = 0; k < 3 && w * 3 + k < samples; ++k)
        word |= static_cast<std::uint32_t>(codes[w * 3 + k] & 0x3FF)
                << (base - 10 * static_cast<int>(k));
      f.put32(row + 4 * w, word);
    }
  }
}

ImageMetadata dpxMetadata(const DpxHeader &h) {
  ImageMetadata m;
  // parseDpxHeader stores the ratio as found, so both 0 and the all-ones value can arrive here and
  // are left out.
  if (h.aspectHorizontal != 0 && h.aspectVertical != 0 && h.aspectHorizontal != kUndefined &&
      h.aspectVertical != kUndefined)
    m.pixelAspect = static_cast<double>(h.aspectHorizontal) / h.aspectVertical;
  // The bound also drops the undefined code 255, so no attribute is set for it.
  if (h.transfer < kTransferCount)
    m.setText("dpx:Transfer", kTransferNames[h.transfer]);
  if (h.colorimetric < kTransferCount)
    m.setText("dpx:Colorimetric", kTransferNames[h.colorimetric]);
  const auto addFloat = [&m](const char *name, float value) {
    if (value <= 0.0f)
      return;
    // As OpenEXR keeps a float attribute: four bytes, little-endian.
    std::uint32_t bits;
    // The bits are split by shifts, which gives little-endian bytes on any host: 24.0 is
    // 0x41C00000 and becomes 00 00 C0 41.
    std::memcpy(&bits, &value, 4);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
      bytes[i] = static_cast<char>(bits >> (8 * i));
    m.attributes.push_back({name, "float", bytes});
  };
  addFloat("dpx:FrameRate", h.frameRate);
  addFloat("dpx:TemporalFrameRate", h.temporalFrameRate);
  if (!h.copyright.empty())
    m.setText("Copyright", h.copyright);
  return m;
}

// Only what the metadata holds in a usable form is taken over; other fields of `h` keep the values
// the caller gave them.
void setDpxMetadata(const ImageMetadata &m, DpxHeader &h) {
  // A ratio of 1 leaves the header's fields as they are, and a NaN fails the first comparison. The
  // upper limit keeps the product at or below 100000000, well within 32 bits; a ratio of 2 becomes
  // 20000 over 10000.
  if (m.pixelAspect > 0.0 && m.pixelAspect != 1.0 && m.pixelAspect < 1e4) {
    h.aspectHorizontal = static_cast<std::uint32_t>(std::lround(m.pixelAspect * 10000.0));
    h.aspectVertical = 10000;
  }
  const auto code = [&m](const char *name, std::uint8_t &out) {
    const ImageMetadata::Attribute *a = m.find(name);
    if (a == nullptr || a->type != "string")
      return;
    // The match is exact and case-sensitive; a name outside the table leaves `out` unchanged.
    for (int i = 0; i < kTransferCount; ++i)
      if (a->value == kTransferNames[i])
        out = static_cast<std::uint8_t>(i);
  };
  code("dpx:Transfer", h.transfer);
  code("dpx:Colorimetric", h.colorimetric);
  const auto rateOf = [&m](const char *name, float &out) {
    const ImageMetadata::Attribute *a = m.find(name);
    // The size is checked before the four bytes are indexed below. This undoes addFloat in
    // dpxMetadata.
    if (a == nullptr || a->type != "float" || a->value.size() != 4)
      return;
    std::uint32_t bits = 0;
    // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended over the
    // higher bits.
    for (int i = 0; i < 4; ++i)
      bits |= std::uint32_t{static_cast<unsigned char>(a->value[i])} << (8 * i);
    float value;
    std::memcpy(&value, &bits, 4);
    // An infinite, negative or oversized rate becomes 0, so dpxHeaderBytes writes it as undefined.
    out = rate(value);
  };
  rateOf("dpx:FrameRate", h.frameRate);
  rateOf("dpx:TemporalFrameRate", h.temporalFrameRate);
  // The text is kept whole here; dpxHeaderBytes cuts it to the field's length.
  if (const ImageMetadata::Attribute *a = m.find("Copyright"); a != nullptr && a->type == "string")
    h.copyright = a->value;
}

} // namespace imagefile
