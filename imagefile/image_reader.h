// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image file readers: one per format, each on its own library, behind one interface.

#include "image/texture.h"
#include "imagefile/byte_source.h"
#include "imagefile/image_metadata.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imagefile {

/// What an image file's header says, as one of the format adapters below reads it.
struct ImageFileInfo {
  int width = 0, height = 0;
  /// The file's channels in the order the file keeps them ("R", "G", "B", "A", "Y", ...), by
  /// which the colour and alpha channels are chosen (chooseChannels).
  std::vector<std::string> channels;
  /// How many of them readPixels delivers (1: grey, 3: RGB) and what their samples become.
  int readChannels = 0;
  image::TexelType type = image::TexelType::UInt8;
  /// Whether the samples are floating point in the file (half, float, double).
  bool floatingPoint = false;
  /// Whether the file declares its values linear (PNG gAMA 1.0); integer samples are otherwise
  /// taken as sRGB.
  bool taggedLinear = false;
  /// Whether the file declares its values sRGB-encoded whatever their type (a TIFF's EXIF colour
  /// space of sRGB).
  bool taggedSrgb = false;
  /// The colour space the file's metadata names (an OpenEXR colorInteropID or oiio:ColorSpace);
  /// empty for none.
  std::string namedColourSpace;
  /// Bytes of the reader's own buffers during readPixels (tiles, strips, a deinterlacing
  /// image, coefficient arrays), computed from the header; the pixels themselves not counted.
  std::uint64_t bufferBytes = 0;
  /// Set when the file, by its own structure, cannot hold the image its header declares (PNG
  /// image data shorter than any deflate stream of that many bytes): why, for the caller to
  /// report once the header has passed the size limits.
  std::string tooShort;
  /// What makes bufferBytes as large as it is ("tiles of 64x64 pixels"), for messages.
  std::string layout;
  /// The pixel aspect ratio and the attributes that do not describe the pixel layout (OpenEXR
  /// header attributes with their types, PNG text chunks, TIFF description, artist and date
  /// tags, as string attributes).
  ImageMetadata metadata;
  /// The display window, what uv 0 to 1 spans, in pixels of the image read (an OpenEXR display
  /// window against its data window): origin and size; a size of 0 for the whole image.
  int displayX = 0, displayY = 0, displayWidth = 0, displayHeight = 0;
  /// Where the image read starts in the file's coordinates (an OpenEXR data window's origin).
  int dataX = 0, dataY = 0;
  /// Whether readPixels can deliver an alpha channel (one sample of info.type per pixel, linear),
  /// and whether the file's colour is premultiplied by it (OpenEXR's, TIFF associated alpha).
  bool alpha = false;
  bool alphaPremultiplied = false;
};

/// One image file format's reader on its own library. A reader is used once: readInfo, then (if
/// the caller accepts the header) readPixels. Failures give a reason (one line, not naming the
/// file) and leave the caller's memory as the reader found it only up to the pixels it wrote.
/// Nothing a reader does on any input ends in an exception.
class ImageReader {
public:
  virtual ~ImageReader() = default;
  /// Reads the header; allocates nothing that the header's sizes control.
  virtual bool readInfo(ImageFileInfo &info, std::string &why) = 0;
  /// Decodes every pixel into `pixels`: info.readChannels interleaved samples of info.type per
  /// pixel, rows top to bottom, `pixels` holding width * height of them; with `alpha` (only when
  /// info.alpha), the alpha samples too, one per pixel. False for a truncated or damaged file,
  /// including damage a library reports only as a warning.
  virtual bool readPixels(void *pixels, void *alpha, std::string &why) = 0;

  /// The layer whose channels readInfo chooses (see chooseChannels); "" (the default) for the
  /// channels without a layer name. Set before readInfo.
  void setLayer(const std::string &layer) { layer_ = layer; }

protected:
  const std::string &layer() const { return layer_; }

private:
  std::string layer_;
};

/// The adapters; each reads from `source`, which must outlive it. Null when the first bytes do
/// not match the format.
std::unique_ptr<ImageReader> makePngReader(const ByteSource &source);
std::unique_ptr<ImageReader> makeExrReader(const ByteSource &source);
std::unique_ptr<ImageReader> makeTiffReader(const ByteSource &source);
std::unique_ptr<ImageReader> makeJpegReader(const ByteSource &source);
std::unique_ptr<ImageReader> makeDpxReader(const ByteSource &source);

/// The adapter for the format the first bytes of `source` name (PNG, OpenEXR, TIFF, JPEG or DPX),
/// or null for none of them.
std::unique_ptr<ImageReader> makeImageReader(const ByteSource &source);

} // namespace imagefile
