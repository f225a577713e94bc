// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image file writers: one per format, each on its own library, behind one interface.

#include "colour/colour_tag.h"
#include "imagefile/byte_sink.h"
#include "imagefile/encoded_block.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_format.h"

#include <memory>
#include <string>
#include <vector>

namespace imagefile {

/// What an image writer writes: the image's size, its channels and sample type, how its values
/// are tagged.
struct ImageFileSpec {
  int width = 0, height = 0;
  /// The channels of each pixel, in order: "R", "G", "B", then "A" for an alpha (premultiplied
  /// colour in OpenEXR, straight in PNG and TIFF: the writers take the values as given).
  std::vector<std::string> channels = {"R", "G", "B"};
  /// 10- and 12-bit samples come as 16-bit words holding their codes (0 to 1023, 0 to 4095).
  OutputDepth depth = OutputDepth::UInt8;
  enum class Tag {
    None,   ///< data: no colour tag
    Srgb,   ///< sRGB-encoded values
    Linear, ///< linear light
  } tag = Tag::Srgb;
  /// The colour space the values are in, as the file records it where its format can: OpenEXR
  /// its name (oiio:ColorSpace), interop ID (colorInteropID) and chromaticities; PNG an sRGB
  /// chunk for Tag::Srgb, gAMA 1.0 for Tag::Linear, and a cICP chunk where the space has H.273
  /// code points and is not sRGB; JPEG an EXIF colour space of sRGB for Tag::Srgb; TIFF the
  /// same EXIF colour space, else the name in an XMP packet (oiio:ColorSpace).
  /// An empty name: nothing beyond `tag`.
  colour::ColourTag colour;
  int threads = 0; ///< compression threads, 0 = all cores
  /// The pixel aspect ratio and attributes to record where the format holds them: OpenEXR all
  /// (typed as read), PNG string attributes as text chunks and the aspect ratio as pHYs, TIFF
  /// the aspect ratio and its named tags, other string attributes as lines of its description;
  /// JPEG none.
  ImageMetadata metadata;
  /// The display window within the image, as OutputSettings::displayWindow (width 0: the image
  /// itself): OpenEXR writes it as the display window, from (0, 0), and the image as the data
  /// window placed around it; the other formats ignore it.
  PixelWindow displayWindow;
  /// As OutputSettings::displayOriginX: OpenEXR's display window starts there.
  int displayOriginX = 0, displayOriginY = 0;
};

/// One image file format's writer on its own library (PNG on this project's parallel encoder).
/// Rows arrive top to bottom in bands of any height, and each band's bytes go to the sink as soon
/// as the format allows, so a writer holds at most a band or a compression block of rows: open,
/// then writeRows until every row is written, then close. Failures give a one-line reason naming
/// no file; the sink's content is then unspecified. Nothing a writer does ends in an exception.
class ImageWriter {
public:
  virtual ~ImageWriter() = default;
  virtual bool open(const ImageFileSpec &spec, ByteSink &sink, std::string &why) = 0;
  /// `samples` holds `rows` rows of width * channels values, interleaved, of the depth's type:
  /// unsigned char, std::uint16_t, half or float.
  virtual bool writeRows(const void *samples, int rows, std::string &why) = 0;
  /// Finishes the file once every row is written.
  virtual bool close(std::string &why) = 0;

  /// For a writer whose file is blocks of rows compressed apart (OpenEXR's chunks, PNG's strips;
  /// see BlockWriter): the rows of a block, on a grid from the top (the last block may be
  /// shorter). 0 for the others, whose rows go through writeRows only.
  virtual int blockRows() const { return 0; }
  /// Compresses the block of `rows` rows from row `y` (a multiple of blockRows(); rows
  /// blockRows(), or up to the last row), samples as writeRows takes them, into `block`. Once
  /// open, on any thread, several blocks at once: it reads nothing of the writer but what open
  /// set.
  virtual bool compressBlock(int y, const void *samples, int rows, EncodedBlock &block,
                             std::string &why) const;
  /// Writes a block compressBlock made, blocks in order from the top (writeRows' rows and blocks
  /// mixed only at block boundaries).
  virtual bool writeBlock(const EncodedBlock &block, std::string &why);
};

/// The writers: PNG (8 or 16 bits; sRGB chunk, gAMA 1.0 or untagged; strips deflated apart, see
/// png_writer.h), OpenEXR (half or float, zip chunks of 16 rows compressed apart, OpenEXR's own
/// header), TIFF (8, 16 or float, strips of 32 rows deflated apart with a predictor; EXIF sRGB or
/// an XMP name) and DPX (8, 10, 12 or 16 bits, see dpx_header.h; blocks of 32 rows packed apart),
/// all BlockWriters; JPEG (8 bits, quality 95, 4:2:0; an EXIF colour space of sRGB when tagged so).
std::unique_ptr<ImageWriter> makePngWriter();
std::unique_ptr<ImageWriter> makeExrWriter();
std::unique_ptr<ImageWriter> makeTiffWriter();
std::unique_ptr<ImageWriter> makeJpegWriter();
std::unique_ptr<ImageWriter> makeDpxWriter();
std::unique_ptr<ImageWriter> makeImageWriter(FileFormat format);

} // namespace imagefile
