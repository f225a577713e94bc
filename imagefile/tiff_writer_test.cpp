// SPDX-License-Identifier: Apache-2.0
// The TIFF writer's strips, predicted and compressed apart on several threads, read back by
// OpenImageIO (libtiff's decoder) as the samples given.
#include "imagefile/byte_sink.h"
#include "imagefile/image_writer.h"
#include "testsupport/temporary_folder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using imagefile::ImageFileSpec;
using imagefile::OutputDepth;
using testsupport::TemporaryFolder;

TEST(TiffWriter, OpenImageIoReadsEveryPredictorsStripsBackAsTheSamplesGiven) {
  TemporaryFolder dir("radialwarp_tiff_writer_test");
  struct Case {
    const char *name;
    OutputDepth depth;
    int channels, width, height;
    OIIO::TypeDesc type;
  };
  // Strips of 32 rows, the last short; RGB and RGBA (the predictor's stride), each sample type.
  const Case cases[] = {
      {"8-bit RGB", OutputDepth::UInt8, 3, 37, 70, OIIO::TypeDesc::UINT8},
      {"8-bit RGBA", OutputDepth::UInt8, 4, 41, 33, OIIO::TypeDesc::UINT8},
      {"16-bit RGB", OutputDepth::UInt16, 3, 29, 65, OIIO::TypeDesc::UINT16},
      {"16-bit RGBA", OutputDepth::UInt16, 4, 37, 70, OIIO::TypeDesc::UINT16},
      {"float RGB", OutputDepth::Float, 3, 37, 70, OIIO::TypeDesc::FLOAT},
      {"float RGBA", OutputDepth::Float, 4, 23, 97, OIIO::TypeDesc::FLOAT},
  };
  std::mt19937 rng(17u);
  for (const Case &c : cases) {
    const std::size_t count = static_cast<std::size_t>(c.width) *
                              static_cast<std::size_t>(c.height) *
                              static_cast<std::size_t>(c.channels);
    const std::size_t size = c.type.size();
    // Random bytes: every bit of every sample, carries and borrows in the differences included
    // (floats of any bit pattern too, NaNs among them, which the format keeps as they are).
    std::vector<unsigned char> samples(count * size);
    for (unsigned char &b : samples)
      b = static_cast<unsigned char>(rng() >> 24);
    ImageFileSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.depth = c.depth;
    spec.tag = ImageFileSpec::Tag::None;
    if (c.channels == 4)
      spec.channels.push_back("A");
    spec.threads = 4;
    imagefile::MemorySink sink;
    std::string why;
    const std::unique_ptr<imagefile::ImageWriter> writer = imagefile::makeTiffWriter();
    ASSERT_TRUE(writer->open(spec, sink, why)) << c.name << ": " << why;
    // Bands that end inside strips, so that the writer both carries rows and compresses several
    // strips at once.
    const std::size_t rowBytes = static_cast<std::size_t>(c.width * c.channels) * size;
    for (int y = 0; y < c.height; y += 45)
      ASSERT_TRUE(writer->writeRows(samples.data() + rowBytes * static_cast<std::size_t>(y),
                                    std::min(45, c.height - y), why))
          << c.name << ": " << why;
    ASSERT_TRUE(writer->close(why)) << c.name << ": " << why;

    const std::string path = dir.file("strips.tif");
    testsupport::writeFile(path, sink.bytes());
    // The alpha as stored (straight): OpenImageIO would otherwise multiply the colour by it.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    ASSERT_TRUE(in) << c.name << ": " << OIIO::geterror();
    ASSERT_EQ(in->spec().nchannels, c.channels) << c.name;
    ASSERT_EQ(in->spec().format, c.type) << c.name;
    std::vector<unsigned char> back(samples.size());
    ASSERT_TRUE(in->read_image(0, 0, 0, c.channels, c.type, back.data())) << c.name;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < count; ++i)
      differing += std::memcmp(&samples[i * size], &back[i * size], size) != 0;
    EXPECT_EQ(differing, 0u) << c.name;
  }
}
