// SPDX-License-Identifier: Apache-2.0
// DPX through this project's own codec (dpx_header.h): big-endian, one element (RGB, or RGBA
// with an alpha), 8 and 16 bits as bytes and words, 10 bits filled method A (the layout scanners
// and graders write), 12 bits packed into 32-bit words (as OpenImageIO writes them: its reader
// takes 12-bit samples filled into 16-bit words as 16-bit values, one code low at the top); the
// header first, then the rows in blocks of 32, each packed apart (on any thread) and written in
// order. The transfer characteristic, colorimetric
// field and frame rates come from the metadata (a DPX plate's own), else linear (2) for
// linear values and user-defined (0) otherwise.
#include "imagefile/block_writer.h"
#include "imagefile/dpx_header.h"
#include "imagefile/image_writer.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace imagefile {
namespace {

/// Rows packed at a time: the unit of the work that packing shares out among threads.
constexpr int kBlockRows = 32;

class DpxWriter final : public BlockWriter {
public:
  bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) override;
  bool close(std::string &why) override;
  bool compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                     std::string &why) const override;

private:
  bool putBlock(const EncodedBlock &block, std::string &why) override;

  ByteSink *sink_ = nullptr;
  DpxHeader header_;
  std::uint64_t at_ = 0;
};

bool DpxWriter::open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) {
  DpxHeader h;
  h.width = static_cast<std::uint32_t>(spec.width);
  h.height = static_cast<std::uint32_t>(spec.height);
  h.descriptor = spec.channels.size() == 4 ? 51 : 50;
  switch (spec.depth) {
  case OutputDepth::UInt8:
    h.bits = 8;
    break;
  case OutputDepth::UInt10:
    h.bits = 10;
    break;
  case OutputDepth::UInt12:
    h.bits = 12;
    break;
  case OutputDepth::UInt16:
    h.bits = 16;
    break;
  default:
    why = "DPX cannot hold " + std::string(depthName(spec.depth)) + " samples";
    return false;
  }
  h.packing = h.bits == 12 ? 0 : 1;
  const std::uint8_t transfer = spec.tag == ImageFileSpec::Tag::Linear ? 2 : 0;
  h.transfer = transfer;
  h.colorimetric = transfer;
  setDpxMetadata(spec.metadata, h);
  if (DpxHeader::kSize + h.rowBytes() * h.height > 0xFFFFFFFFu) {
    why = "a DPX file holds at most 4 GiB: " + std::to_string(spec.width) + "x" +
          std::to_string(spec.height) + " pixels at " + std::to_string(h.bits) + " bits do not fit";
    return false;
  }
  const std::vector<unsigned char> bytes = dpxHeaderBytes(h);
  if (!sink.writeAt(0, bytes.data(), bytes.size())) {
    why = sink.why();
    return false;
  }
  header_ = h;
  sink_ = &sink;
  at_ = bytes.size();
  const std::size_t sampleBytes = h.bits == 8 ? 1 : 2;
  startBlocks(static_cast<std::size_t>(h.width) * h.channels().size() * sampleBytes, spec.height,
              kBlockRows, spec.threads);
  return true;
}

bool DpxWriter::compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                              std::string &why) const {
  block.y = y;
  block.rows = rows;
  const std::size_t count = static_cast<std::size_t>(header_.width) * header_.channels().size();
  const auto rowBytes = static_cast<std::size_t>(header_.rowBytes());
  std::vector<std::uint16_t> codes;
  try {
    block.bytes.resize(rowBytes * static_cast<std::size_t>(rows));
    if (header_.bits == 8)
      codes.resize(count);
  } catch (const std::bad_alloc &) {
    why = "not enough memory for DPX rows";
    return false;
  }
  for (int r = 0; r < rows; ++r) {
    const std::uint16_t *row;
    if (header_.bits == 8) {
      const auto *in = static_cast<const unsigned char *>(samples) + count * r;
      std::copy(in, in + count, codes.begin());
      row = codes.data();
    } else {
      row = static_cast<const std::uint16_t *>(samples) + count * r;
    }
    packDpxRow(header_, row, block.bytes.data() + rowBytes * static_cast<std::size_t>(r));
  }
  return true;
}

bool DpxWriter::putBlock(const EncodedBlock &block, std::string &why) {
  if (!sink_->writeAt(at_, block.bytes.data(), block.bytes.size())) {
    why = sink_->why();
    return false;
  }
  at_ += block.bytes.size();
  return true;
}

bool DpxWriter::close(std::string &why) {
  if (!complete()) {
    why = "DPX image ended after " + std::to_string(rowsWritten()) + " of " +
          std::to_string(header_.height) + " rows";
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<ImageWriter> makeDpxWriter() { return std::make_unique<DpxWriter>(); }

} // namespace imagefile
