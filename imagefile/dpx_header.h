// SPDX-License-Identifier: Apache-2.0
#pragma once

// DPX headers: what the project's DPX codec reads from a file's header and writes into one.

#include "imagefile/image_metadata.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagefile {

/// A DPX file's header (SMPTE 268M) as this project's DPX codec reads and writes it: one image
/// element, left to right and top to bottom, unsigned, uncompressed samples of 8, 10, 12 or 16
/// bits, in either byte order. What it describes:
///   - 8 and 16 bits: bytes and 16-bit words, rows unpadded;
///   - 10 bits, packing 1 (filled, method A): three samples a 32-bit word, the first in bits
///     31-22, two padding bits at the bottom; packing 2 (method B): the padding at the top;
///   - 12 bits, packing 1 (method A): one sample a 16-bit word, in bits 15-4; packing 2: in 3-0;
///   - 10 and 12 bits, packing 0 (packed): the samples one after the other in 32-bit words, the
///     first in the lowest bits;
/// rows start at a 32-bit word in the filled and packed layouts of 10 and 12 bits.
struct DpxHeader {
  static constexpr std::size_t kSize = 2048; ///< the generic, image and industry headers

  bool bigEndian = true;
  std::uint32_t dataOffset = kSize; ///< of the first row
  std::uint32_t width = 0, height = 0;
  /// 6: luma (Y), 50: RGB, 51: RGBA, 52: ABGR; 1, 2, 3, 4: red, green, blue or alpha alone.
  std::uint8_t descriptor = 50;
  std::uint8_t transfer = 255, colorimetric = 255; ///< 255: undefined
  std::uint8_t bits = 10;
  std::uint16_t packing = 1;
  std::uint32_t lineEndPadding = 0; ///< bytes after each row
  /// The film header's frame rate and the television header's; 0 when undefined.
  float frameRate = 0.0f, temporalFrameRate = 0.0f;
  /// The orientation header's pixel aspect ratio (horizontal over vertical); 0 when undefined.
  std::uint32_t aspectHorizontal = 0, aspectVertical = 0;
  std::string copyright;

  /// The element's channel names in the order of its samples ("R", "G", "B", "A", "Y").
  std::vector<std::string> channels() const;
  /// Bytes of one row's samples (without lineEndPadding).
  std::uint64_t rowBytes() const;
  /// The largest code of a sample: 2^bits - 1.
  unsigned maxCode() const { return (1u << bits) - 1u; }
};

/// Whether the first four bytes are DPX's magic number, in either byte order.
bool isDpxMagic(const unsigned char *bytes);

/// Reads the header from the first `available` bytes of a file of `fileSize` bytes (at least
/// DpxHeader::kSize of them when the file has them). False, with `why` set to one line, for a
/// header this codec does not read (another layout, sign, encoding or orientation) or one that
/// does not fit the file: its image data must lie within the file.
bool parseDpxHeader(const unsigned char *bytes, std::size_t available, std::uint64_t fileSize,
                    DpxHeader &header, std::string &why);

/// The header's DpxHeader::kSize bytes, for an image whose data starts right after them.
std::vector<unsigned char> dpxHeaderBytes(const DpxHeader &header);

/// Unpacks one row of `header`'s layout (rowBytes() bytes) into width * channels codes.
void unpackDpxRow(const DpxHeader &header, const unsigned char *row, std::uint16_t *codes);
/// Packs width * channels codes (each at most maxCode()) into one row of rowBytes() bytes.
void packDpxRow(const DpxHeader &header, const std::uint16_t *codes, unsigned char *row);

/// The header's transfer characteristic, colorimetric field and frame rates as metadata
/// (OpenImageIO's names: "dpx:Transfer" and "dpx:Colorimetric" as its words, "Printing density",
/// "Logarithmic", ...; "dpx:FrameRate" and "dpx:TemporalFrameRate" as floats), its pixel aspect
/// ratio and copyright; and back: what `metadata` holds of them into `header`.
ImageMetadata dpxMetadata(const DpxHeader &header);
void setDpxMetadata(const ImageMetadata &metadata, DpxHeader &header);

} // namespace imagefile
