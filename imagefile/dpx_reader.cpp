// SPDX-License-Identifier: Apache-2.0
// DPX through this project's own codec (dpx_header.h): the header read and checked against the
// file's size, then the rows one at a time into the caller's pixels. Code values are the data:
// 8-bit codes stay bytes, 10-, 12- and 16-bit codes become 16-bit ones (c * 65535 / max, rounded:
// each code gives back its own when written at its depth), read as linear values.
#include "imagefile/channel_choice.h"
#include "imagefile/dpx_header.h"
#include "imagefile/image_reader.h"

#include <algorithm>
#include <new>

namespace imagefile {
namespace {

class DpxReader final : public ImageReader {
public:
  explicit DpxReader(const ByteSource &source) : source_(source) {}

  bool readInfo(ImageFileInfo &info, std::string &why) override;
  bool readPixels(void *pixels, void *alpha, std::string &why) override;

private:
  const ByteSource &source_;
  DpxHeader header_;
  std::vector<int> colour_; ///< the samples of a pixel that give the colour, in order
  int alpha_ = -1;          ///< the alpha's sample, or -1
};

bool DpxReader::readInfo(ImageFileInfo &info, std::string &why) {
  unsigned char bytes[DpxHeader::kSize] = {};
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(source_.size(), DpxHeader::kSize));
  if (!source_.readAt(0, bytes, available) ||
      !parseDpxHeader(bytes, available, source_.size(), header_, why))
    return false;
  ImageFileInfo out;
  out.width = static_cast<int>(header_.width);
  out.height = static_cast<int>(header_.height);
  out.channels = header_.channels();
  ChannelChoice choice;
  if (!chooseChannels(out.channels, layer(), choice, why))
    return false;
  const auto index = [&](const std::string &name) {
    return static_cast<int>(std::find(out.channels.begin(), out.channels.end(), name) -
                            out.channels.begin());
  };
  for (const std::string &name : choice.colour)
    colour_.push_back(index(name));
  alpha_ = choice.alpha.empty() ? -1 : index(choice.alpha);
  out.readChannels = static_cast<int>(colour_.size());
  out.type = header_.bits == 8 ? image::TexelType::UInt8 : image::TexelType::UInt16;
  out.taggedLinear = true; // code values, as they are
  out.alpha = alpha_ >= 0;
  // A row as stored and its codes.
  out.bufferBytes = header_.rowBytes() + std::uint64_t{header_.width} * out.channels.size() * 2;
  out.layout = "rows of " + std::to_string(header_.rowBytes()) + " bytes";
  out.metadata = dpxMetadata(header_);
  info = out;
  return true;
}

bool DpxReader::readPixels(void *pixels, void *alpha, std::string &why) {
  try {
    const std::size_t width = header_.width;
    const std::size_t samples = header_.channels().size();
    std::vector<unsigned char> row(static_cast<std::size_t>(header_.rowBytes()));
    std::vector<std::uint16_t> codes(width * samples);
    const unsigned max = header_.maxCode();
    const bool bytes = header_.bits == 8;
    const std::size_t out = colour_.size();
    const auto widened = [max](std::uint16_t c) {
      return static_cast<std::uint16_t>((std::uint32_t{c} * 65535u + max / 2) / max);
    };
    for (std::size_t y = 0; y < header_.height; ++y) {
      const std::uint64_t at =
          header_.dataOffset + y * (header_.rowBytes() + header_.lineEndPadding);
      if (!source_.readAt(at, row.data(), row.size())) {
        why = "truncated or corrupt image file (row " + std::to_string(y) + " cannot be read)";
        return false;
      }
      unpackDpxRow(header_, row.data(), codes.data());
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint16_t *p = &codes[x * samples];
        const std::size_t i = y * width + x;
        for (std::size_t c = 0; c < out; ++c) {
          const std::uint16_t code = p[colour_[c]];
          if (bytes)
            static_cast<unsigned char *>(pixels)[i * out + c] = static_cast<unsigned char>(code);
          else
            static_cast<std::uint16_t *>(pixels)[i * out + c] = widened(code);
        }
        if (alpha != nullptr && alpha_ >= 0) {
          if (bytes)
            static_cast<unsigned char *>(alpha)[i] = static_cast<unsigned char>(p[alpha_]);
          else
            static_cast<std::uint16_t *>(alpha)[i] = widened(p[alpha_]);
        }
      }
    }
  } catch (const std::bad_alloc &) {
    why = "not enough memory to decode the DPX image";
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<ImageReader> makeDpxReader(const ByteSource &source) {
  unsigned char head[4];
  if (!source.readAt(0, head, 4) || !isDpxMagic(head))
    return nullptr;
  return std::make_unique<DpxReader>(source);
}

} // namespace imagefile
