// SPDX-License-Identifier: Apache-2.0
// OpenEXR: a scanline file, zip compression in chunks of 16 rows. The header is OpenEXR's own
// (Imf::Header, written by its library); the chunks are compressed here as OpenEXR's zip
// compressor lays them out (the bytes split into even and odd halves, differences of successive
// bytes, one zlib stream at the header's level, made by libdeflate; a chunk that would not shrink
// is stored as it is), so that they can be compressed apart on any thread, and written in order
// with their table of offsets.
#include "imagefile/block_writer.h"
#include "imagefile/deflate_compressor.h"
#include "imagefile/exr_attributes.h"
#include "imagefile/exr_zip_chunk.h"
#include "imagefile/image_writer.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfVersion.h>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace imagefile {
namespace {

/// OpenEXR's output stream over a ByteSink.
class SinkStream final : public Imf::OStream {
public:
  explicit SinkStream(ByteSink &sink) : Imf::OStream("output"), sink_(sink) {}
  void write(const char c[], int n) override {
    // A count of zero or less skips the sink. The flag is set before the throw because OpenEXR may
    // catch the exception itself, and close() then has just the flag to go by.
    if (n > 0 && !sink_.writeAt(position_, c, static_cast<std::size_t>(n))) {
      failed_ = true;
      throw std::runtime_error(sink_.why());
    }
    // The position moves on after a successful write alone. Writes go to absolute positions, so
    // OpenEXR can seek back and fill in the offset table it left room for near the start of the
    // file.
    position_ += static_cast<std::uint64_t>(std::max(n, 0));
  }
  std::uint64_t tellp() override { return position_; }
  void seekp(std::uint64_t position) override { position_ = position; }
  /// Whether a write failed (OpenEXR's destructor swallows the exception).
  bool failed() const { return failed_; }
  std::string why() const { return sink_.why(); }

private:
  bool failed_ = false;
  ByteSink &sink_;
  std::uint64_t position_ = 0;
};

// Keeps an error to one line: "a\nb" gives "a", and a message without a line break stays whole, as
// find then returns npos. A null or empty message gets the fixed text.
std::string firstLine(const char *what) {
  std::string line(what != nullptr ? what : "");
  line = line.substr(0, line.find('\n'));
  return line.empty() ? std::string("the writer gave no reason") : line;
}

/// Rows per chunk of zip compression.
constexpr int kChunkRows = 16;
/// The largest chunk whose buffers a thread keeps for its next chunks (16 rows of 4096 float RGBA
/// pixels); larger ones are laid out and compressed in buffers of their own call.
constexpr std::size_t kKeptChunkBytes = std::size_t{1} << 20;

/// Whether a header needs the version field's long-names flag: an attribute's name or type name,
/// or a channel's name, of 32 characters or more.
bool usesLongNames(const Imf::Header &header) {
  for (Imf::Header::ConstIterator i = header.begin(); i != header.end(); ++i)
    if (std::strlen(i.name()) >= 32 || std::strlen(i.attribute().typeName()) >= 32)
      return true;
  for (Imf::ChannelList::ConstIterator i = header.channels().begin(); i != header.channels().end();
       ++i)
    if (std::strlen(i.name()) >= 32)
      return true;
  return false;
}

void putLittle(unsigned char *at, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k)
    at[k] = static_cast<unsigned char>(value >> (8 * k));
}

class ExrWriter final : public BlockWriter {
public:
  bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) override;
  bool close(std::string &why) override;
  bool compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                     std::string &why) const override;

private:
  bool putBlock(const EncodedBlock &block, std::string &why) override;
  bool put(const void *data, std::size_t size, std::string &why);

  ByteSink *sink_ = nullptr;
  std::uint64_t at_ = 0;               ///< where the next byte goes
  std::uint64_t offsetsAt_ = 0;        ///< where the table of chunk offsets is
  std::vector<std::uint64_t> offsets_; ///< the chunks' offsets so far
  int width_ = 0, top_ = 0;            ///< the data window's width and first row
  std::size_t sampleBytes_ = 2;
  std::vector<int> order_; ///< the channels as the file orders them (by name): their indices
  int level_ = 4;          ///< the compression's level, the header's
};

bool ExrWriter::put(const void *data, std::size_t size, std::string &why) {
  if (size > 0 && !sink_->writeAt(at_, data, size)) {
    why = "writing OpenEXR failed: " + sink_->why();
    return false;
  }
  at_ += size;
  return true;
}

bool ExrWriter::open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) {
  if (spec.depth != OutputDepth::Half && spec.depth != OutputDepth::Float) {
    why = std::string("OpenEXR cannot hold ") + depthName(spec.depth) + "-bit samples";
    return false;
  }
  sink_ = &sink;
  width_ = spec.width;
  sampleBytes_ = spec.depth == OutputDepth::Half ? 2 : 4;
  const int chunks = (spec.height + kChunkRows - 1) / kChunkRows;
  try {
    // The display window is the frame, from (0, 0) or the plate's origin; the data window the
    // image, placed against it.
    const PixelWindow frame = spec.displayWindow.width > 0
                                  ? spec.displayWindow
                                  : PixelWindow{0, 0, spec.width, spec.height};
    const Imath::V2i start(spec.displayOriginX, spec.displayOriginY);
    const Imath::Box2i display(start, start + Imath::V2i(frame.width - 1, frame.height - 1));
    const Imath::V2i origin = start + Imath::V2i(-frame.x, -frame.y);
    const Imath::Box2i data(origin, origin + Imath::V2i(spec.width - 1, spec.height - 1));
    Imf::Header header(display, data);
    header.compression() = Imf::ZIP_COMPRESSION;
    addExrMetadata(spec.metadata, header);
    if (!spec.colour.name.empty())
      header.insert("oiio:ColorSpace", Imf::StringAttribute(spec.colour.name));
    if (!spec.colour.interopId.empty())
      header.insert("colorInteropID", Imf::StringAttribute(spec.colour.interopId));
    if (spec.colour.hasPrimaries) {
      const std::array<float, 8> &p = spec.colour.primaries;
      Imf::addChromaticities(header,
                             Imf::Chromaticities(Imath::V2f(p[0], p[1]), Imath::V2f(p[2], p[3]),
                                                 Imath::V2f(p[4], p[5]), Imath::V2f(p[6], p[7])));
    }
    const Imf::PixelType type = spec.depth == OutputDepth::Half ? Imf::HALF : Imf::FLOAT;
    for (const std::string &name : spec.channels)
      header.channels().insert(name, Imf::Channel(type));
    header.sanityCheck();
    top_ = data.min.y;
    // zlib's levels, which libdeflate takes alike (-1, zlib's default, is its 6).
    level_ = std::min(12, header.zipCompressionLevel() < 0 ? 6 : header.zipCompressionLevel());
    order_.clear();
    for (Imf::ChannelList::ConstIterator i = header.channels().begin();
         i != header.channels().end(); ++i)
      order_.push_back(static_cast<int>(
          std::find(spec.channels.begin(), spec.channels.end(), std::string(i.name())) -
          spec.channels.begin()));
    // The magic number, the version field, the header, and room for the chunks' offsets.
    at_ = sink.size();
    unsigned char head[8];
    putLittle(head, static_cast<std::uint32_t>(Imf::MAGIC), 4);
    putLittle(head + 4,
              static_cast<std::uint32_t>(Imf::EXR_VERSION |
                                         (usesLongNames(header) ? Imf::LONG_NAMES_FLAG : 0)),
              4);
    if (!put(head, sizeof head, why))
      return false;
    SinkStream stream(sink);
    stream.seekp(at_);
    header.writeTo(stream);
    at_ = stream.tellp();
    offsetsAt_ = at_;
    offsets_.clear();
    offsets_.reserve(static_cast<std::size_t>(chunks));
    const std::vector<unsigned char> zeros(static_cast<std::size_t>(chunks) * 8u, 0);
    if (!put(zeros.data(), zeros.size(), why))
      return false;
  } catch (const std::bad_alloc &) {
    why = "not enough memory to write the OpenEXR file";
    return false;
  } catch (const std::exception &e) {
    why = "writing OpenEXR failed: " + firstLine(e.what());
    return false;
  }
  startBlocks(static_cast<std::size_t>(spec.width) * spec.channels.size() * sampleBytes_,
              spec.height, kChunkRows, spec.threads);
  return true;
}

bool ExrWriter::compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                              std::string &why) const {
  block.y = y;
  block.rows = rows;
  const std::size_t channels = order_.size();
  const std::size_t width = static_cast<std::size_t>(width_);
  const std::size_t size = width * channels * sampleBytes_ * static_cast<std::size_t>(rows);
  // The chunk's rows laid out and predicted in the thread's own buffers, which keep their storage
  // from chunk to chunk when the chunk is of an ordinary width (a long-lived process's threads
  // then hold at most three such chunks each), in buffers of this call otherwise; the block gets
  // the compressed bytes (or the laid-out ones) alone.
  struct Buffers {
    std::vector<unsigned char> raw, predicted, compressed;
  };
  thread_local Buffers kept;
  Buffers large;
  Buffers &mine = size <= kKeptChunkBytes ? kept : large;
  try {
    // Each grown on its own: a buffer left short by a failed allocation is grown by the next chunk.
    for (std::vector<unsigned char> *buffer : {&mine.raw, &mine.predicted, &mine.compressed})
      if (buffer->size() < size)
        buffer->resize(size);
  } catch (const std::bad_alloc &) {
    why = "not enough memory to write the OpenEXR file";
    return false;
  }
  packExrRows(samples, width, order_, sampleBytes_, static_cast<std::size_t>(rows),
              mine.raw.data());
  predictZipBytes(mine.raw.data(), size, mine.predicted.data());
  libdeflate_compressor *compressor = threadCompressor(level_);
  if (compressor == nullptr) {
    why = "not enough memory to compress the OpenEXR file";
    return false;
  }
  // Room for fewer bytes than the chunk's: 0 when zip would not make it smaller, and the chunk is
  // then stored as it is.
  const std::size_t compressed =
      size > 1 ? libdeflate_zlib_compress(compressor, mine.predicted.data(), size,
                                          mine.compressed.data(), size - 1)
               : 0;
  const unsigned char *bytes = compressed > 0 ? mine.compressed.data() : mine.raw.data();
  try {
    block.bytes.assign(bytes, bytes + (compressed > 0 ? compressed : size));
  } catch (const std::bad_alloc &) {
    why = "not enough memory to write the OpenEXR file";
    return false;
  }
  return true;
}

bool ExrWriter::putBlock(const EncodedBlock &block, std::string &why) {
  unsigned char head[8];
  putLittle(head, static_cast<std::uint32_t>(top_ + block.y), 4);
  putLittle(head + 4, static_cast<std::uint32_t>(block.bytes.size()), 4);
  offsets_.push_back(at_);
  return put(head, sizeof head, why) && put(block.bytes.data(), block.bytes.size(), why);
}

bool ExrWriter::close(std::string &why) {
  if (!complete()) {
    why = "the OpenEXR file was closed before its last row";
    return false;
  }
  std::vector<unsigned char> table(offsets_.size() * 8u);
  for (std::size_t i = 0; i < offsets_.size(); ++i)
    putLittle(table.data() + 8 * i, offsets_[i], 8);
  const std::uint64_t end = at_;
  at_ = offsetsAt_;
  const bool written = put(table.data(), table.size(), why);
  at_ = end;
  return written;
}

} // namespace

std::unique_ptr<ImageWriter> makeExrWriter() { return std::make_unique<ExrWriter>(); }

} // namespace imagefile
