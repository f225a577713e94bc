// SPDX-License-Identifier: Apache-2.0
// OpenEXR through its own library: a scanline file, zip compression, the rows of each band
// handed to OpenEXR, which compresses its blocks of 16 rows on its own threads.
#include "imagefile/image_writer.h"

#include "image/parallel_for.h"
#include "imagefile/exr_attributes.h"
#include "imagefile/exr_thread_pool.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <array>
#include <exception>
#include <new>

namespace imagefile {
namespace {

/// OpenEXR's output stream over a ByteSink.
class SinkStream final : public Imf::OStream {
public:
  explicit SinkStream(ByteSink &sink) : Imf::OStream("output"), sink_(sink) {}
  void write(const char c[], int n) override {
    if (n > 0 && !sink_.writeAt(position_, c, static_cast<std::size_t>(n))) {
      failed_ = true;
      throw std::runtime_error(sink_.why());
    }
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

std::string firstLine(const char *what) {
  std::string line(what != nullptr ? what : "");
  line = line.substr(0, line.find('\n'));
  return line.empty() ? std::string("the writer gave no reason") : line;
}

class ExrWriter final : public ImageWriter {
public:
  bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) override;
  bool writeRows(const void *samples, int rows, std::string &why) override;
  bool close(std::string &why) override;

private:
  ImageFileSpec spec_;
  std::unique_ptr<SinkStream> stream_;
  std::unique_ptr<Imf::OutputFile> file_;
  int row_ = 0;
};

bool ExrWriter::open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) {
  if (spec.depth != OutputDepth::Half && spec.depth != OutputDepth::Float) {
    why = std::string("OpenEXR cannot hold ") + depthName(spec.depth) + "-bit samples";
    return false;
  }
  spec_ = spec;
  const int threads = std::min(image::threadsFor(spec.threads), exrThreadPool());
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
    spec_.displayWindow = frame;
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
    stream_ = std::make_unique<SinkStream>(sink);
    file_ = std::make_unique<Imf::OutputFile>(*stream_, header, threads);
  } catch (const std::bad_alloc &) {
    why = "not enough memory to write the OpenEXR file";
    return false;
  } catch (const std::exception &e) {
    why = "writing OpenEXR failed: " + firstLine(e.what());
    return false;
  }
  return true;
}

bool ExrWriter::writeRows(const void *samples, int rows, std::string &why) {
  if (rows <= 0)
    return true;
  try {
    const Imf::PixelType type = spec_.depth == OutputDepth::Half ? Imf::HALF : Imf::FLOAT;
    const std::size_t sample = spec_.depth == OutputDepth::Half ? 2 : 4;
    const std::size_t xStride = sample * spec_.channels.size();
    const std::size_t yStride = xStride * static_cast<std::size_t>(spec_.width);
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < spec_.channels.size(); ++c)
      frame.insert(spec_.channels[c],
                   Imf::Slice::Make(type, static_cast<const char *>(samples) + c * sample,
                                    Imath::V2i(spec_.displayOriginX - spec_.displayWindow.x,
                                               spec_.displayOriginY + row_ - spec_.displayWindow.y),
                                    spec_.width, rows, xStride, yStride));
    file_->setFrameBuffer(frame);
    file_->writePixels(rows);
    row_ += rows;
  } catch (const std::bad_alloc &) {
    why = "not enough memory to write the OpenEXR file";
    return false;
  } catch (const std::exception &e) {
    why = "writing OpenEXR failed: " + firstLine(e.what());
    return false;
  }
  return true;
}

bool ExrWriter::close(std::string &why) {
  try {
    file_.reset(); // writes the table of chunk offsets
    if (stream_->failed()) {
      why = "writing OpenEXR failed: " + stream_->why();
      return false;
    }
  } catch (const std::exception &e) {
    why = "writing OpenEXR failed: " + firstLine(e.what());
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<ImageWriter> makeExrWriter() { return std::make_unique<ExrWriter>(); }

} // namespace imagefile
