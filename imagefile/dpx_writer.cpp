// SPDX-License-Identifier: Apache-2.0
// DPX through this project's own codec (dpx_header.h): big-endian, one element (RGB, or RGBA
// with an alpha), 8 and 16 bits as bytes and words, 10 bits filled method A (the layout scanners
// and graders write), 12 bits packed into 32-bit words (as OpenImageIO writes them: its reader
// takes 12-bit samples filled into 16-bit words as 16-bit values, one code low at the top); the
// header first, each band's rows as they come. The transfer characteristic, colorimetric
// field and frame rates come from the metadata (a DPX plate's own), else linear (2) for
// linear values and user-defined (0) otherwise.
#include "imagefile/dpx_header.h"
#include "imagefile/image_writer.h"

#include <new>

namespace imagefile {
namespace {

class DpxWriter final : public ImageWriter {
public:
  bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) override;
  bool writeRows(const void *samples, int rows, std::string &why) override;
  bool close(std::string &why) override;

private:
  ByteSink *sink_ = nullptr;
  DpxHeader header_;
  std::uint64_t at_ = 0;
  std::uint32_t rowsWritten_ = 0;
  std::vector<unsigned char> row_;
  std::vector<std::uint16_t> codes_;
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
  try {
    row_.resize(static_cast<std::size_t>(h.rowBytes()));
    codes_.resize(static_cast<std::size_t>(h.width) * h.channels().size());
  } catch (const std::bad_alloc &) {
    why = "not enough memory for a DPX row";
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
  return true;
}

bool DpxWriter::writeRows(const void *samples, int rows, std::string &why) {
  const std::size_t count = codes_.size();
  for (int r = 0; r < rows; ++r) {
    if (header_.bits == 8) {
      const auto *in = static_cast<const unsigned char *>(samples) + count * r;
      std::copy(in, in + count, codes_.begin());
    } else {
      const auto *in = static_cast<const std::uint16_t *>(samples) + count * r;
      std::copy(in, in + count, codes_.begin());
    }
    packDpxRow(header_, codes_.data(), row_.data());
    if (!sink_->writeAt(at_, row_.data(), row_.size())) {
      why = sink_->why();
      return false;
    }
    at_ += row_.size();
    ++rowsWritten_;
  }
  return true;
}

bool DpxWriter::close(std::string &why) {
  if (rowsWritten_ != header_.height) {
    why = "DPX image ended after " + std::to_string(rowsWritten_) + " of " +
          std::to_string(header_.height) + " rows";
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<ImageWriter> makeDpxWriter() { return std::make_unique<DpxWriter>(); }

} // namespace imagefile
