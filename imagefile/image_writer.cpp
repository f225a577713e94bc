// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_writer.h"

namespace imagefile {

// Answers the two block calls with a refusal, so that a writer fed only through writeRows
// overrides neither, and maps a file format to its writer.
bool ImageWriter::compressBlock(int, const void *, int, EncodedBlock &, std::string &why) const {
  why = "this format is not written in blocks";
  return false;
}

bool ImageWriter::writeBlock(const EncodedBlock &, std::string &why) {
  why = "this format is not written in blocks";
  return false;
}

std::unique_ptr<ImageWriter> makeImageWriter(FileFormat format) {
  switch (format) {
  case FileFormat::Png:
    return makePngWriter();
  case FileFormat::Exr:
    return makeExrWriter();
  case FileFormat::Tiff:
    return makeTiffWriter();
  case FileFormat::Dpx:
    return makeDpxWriter();
  case FileFormat::Jpeg:
    // Leaves the switch for the return below, which a value outside the enumerators reaches too.
    break;
  }
  return makeJpegWriter();
}

} // namespace imagefile
