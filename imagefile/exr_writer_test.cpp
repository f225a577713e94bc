// SPDX-License-Identifier: Apache-2.0
// The OpenEXR writer's chunks read back by OpenEXR, its file against OpenEXR's own writer's, and
// its table of offsets.
#include "AllocationCounter.h"
#include "imagefile/byte_sink.h"
#include "imagefile/encoded_block.h"
#include "imagefile/image_writer.h"
#include "testsupport/temporary_folder.h"

#include <Imath/half.h>
#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using imagefile::ImageFileSpec;
using imagefile::OutputDepth;
using testsupport::TemporaryFolder;

namespace {

std::uint64_t little(const std::vector<unsigned char> &bytes, std::size_t at, int size) {
  std::uint64_t v = 0;
  for (int k = size - 1; k >= 0; --k)
    v = (v << 8) | bytes[at + static_cast<std::size_t>(k)];
  return v;
}

/// The file OpenEXR's own writer makes of the header and pixels it reads from `path`: the same
/// header, every channel at its own type, in one call.
std::vector<unsigned char> rewrittenByOpenExr(const std::string &path, const std::string &copy) {
  Imf::InputFile in(path.c_str());
  const Imf::Header &header = in.header();
  const Imath::Box2i data = header.dataWindow();
  const int width = data.max.x - data.min.x + 1, height = data.max.y - data.min.y + 1;
  std::vector<std::vector<unsigned char>> planes;
  Imf::FrameBuffer frame;
  for (Imf::ChannelList::ConstIterator c = header.channels().begin(); c != header.channels().end();
       ++c) {
    const std::size_t size = c.channel().type == Imf::HALF ? 2 : 4;
    planes.emplace_back(size * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    char *base = reinterpret_cast<char *>(planes.back().data()) -
                 (static_cast<std::ptrdiff_t>(data.min.y) * width + data.min.x) *
                     static_cast<std::ptrdiff_t>(size);
    frame.insert(c.name(), Imf::Slice(c.channel().type, base, size, size * width));
  }
  in.setFrameBuffer(frame);
  in.readPixels(data.min.y, data.max.y);
  {
    Imf::OutputFile file(copy.c_str(), header, 1);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
  return testsupport::readFileBytes(copy);
}

} // namespace

TEST(ExrWriter, OpenExrReadsItsChunksBackAndItsOwnWriterLaysOutTheSameFile) {
  TemporaryFolder dir("radialwarp_exr_writer_test");
  struct Case {
    const char *name;
    OutputDepth depth;
    int channels, width, height;
    bool noise;    ///< random values (chunks that zip would not shrink are stored as they are)
    bool longName; ///< an attribute's name of 32 characters or more: the version's flag
    bool offset;   ///< a display window the data window lies beside, from a plate's origin
    int stored;    ///< chunks stored as they are: 1 some, 0 none, -1 either (short chunks)
  };
  const Case cases[] = {
      {"half RGB ramp", OutputDepth::Half, 3, 301, 150, false, false, false, 0},
      {"half RGB noise, one row", OutputDepth::Half, 3, 64, 1, true, false, false, -1},
      {"float RGBA noise", OutputDepth::Float, 4, 77, 97, true, false, false, 1},
      {"half RGBA, 16 rows, long name", OutputDepth::Half, 4, 40, 16, false, true, false, -1},
      {"float RGB, 17 rows, windows", OutputDepth::Float, 3, 33, 17, false, false, true, -1},
  };
  std::mt19937 rng(3u);
  for (const Case &c : cases) {
    ImageFileSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.depth = c.depth;
    spec.channels = c.channels == 4 ? std::vector<std::string>{"R", "G", "B", "A"}
                                    : std::vector<std::string>{"R", "G", "B"};
    spec.threads = 3;
    spec.metadata.setText("note", "chunks");
    if (c.longName)
      spec.metadata.setText("a:very_long_attribute_name_of_40_chars", "x");
    if (c.offset) {
      spec.displayWindow = {5, -3, c.width - 9, c.height + 4};
      spec.displayOriginX = 100;
      spec.displayOriginY = -20;
    }
    const std::size_t count = static_cast<std::size_t>(c.width) * c.height * c.channels;
    std::vector<half> halves(count);
    std::vector<float> floats(count);
    for (std::size_t i = 0; i < count; ++i) {
      const float ramp = static_cast<float>(i % 613) / 97.0f;
      floats[i] = c.noise ? static_cast<float>(rng() % 100000u) / 977.0f - 30.0f : ramp;
      halves[i] = half(floats[i]);
    }
    const void *samples =
        c.depth == OutputDepth::Half ? static_cast<const void *>(halves.data()) : floats.data();
    // Written in two calls (a partial chunk carried over) into memory.
    imagefile::MemorySink sink;
    const auto writer = imagefile::makeExrWriter();
    std::string why;
    ASSERT_TRUE(writer->open(spec, sink, why)) << why;
    const int first = c.height / 2;
    const std::size_t sample = c.depth == OutputDepth::Half ? 2 : 4;
    ASSERT_TRUE(writer->writeRows(samples, first, why)) << why;
    ASSERT_TRUE(
        writer->writeRows(static_cast<const char *>(samples) +
                              static_cast<std::size_t>(first) * c.width * c.channels * sample,
                          c.height - first, why))
        << why;
    ASSERT_TRUE(writer->close(why)) << why;
    const std::vector<unsigned char> &ours = sink.bytes();
    const std::string path = dir.file("ours.exr");
    testsupport::writeFile(path, ours);
    const std::vector<unsigned char> theirs = rewrittenByOpenExr(path, dir.file("theirs.exr"));

    // OpenEXR reads back every value as it was given.
    {
      Imf::InputFile in(path.c_str());
      const Imath::Box2i data = in.header().dataWindow();
      ASSERT_EQ(data.max.x - data.min.x + 1, c.width) << c.name;
      ASSERT_EQ(data.max.y - data.min.y + 1, c.height) << c.name;
      std::vector<unsigned char> back(count * sample);
      Imf::FrameBuffer frame;
      for (int k = 0; k < c.channels; ++k)
        frame.insert(
            spec.channels[static_cast<std::size_t>(k)],
            Imf::Slice(c.depth == OutputDepth::Half ? Imf::HALF : Imf::FLOAT,
                       reinterpret_cast<char *>(back.data()) + k * sample -
                           (static_cast<std::ptrdiff_t>(data.min.y) * c.width + data.min.x) *
                               static_cast<std::ptrdiff_t>(sample) * c.channels,
                       sample * c.channels, sample * c.channels * c.width));
      in.setFrameBuffer(frame);
      in.readPixels(data.min.y, data.max.y);
      EXPECT_EQ(0, std::memcmp(back.data(), samples, back.size())) << c.name;
    }

    // The table of offsets: one per chunk of 16 rows, rising, each at its chunk's first row.
    Imf::InputFile in(path.c_str());
    const int top = in.header().dataWindow().min.y;
    const int chunks = (c.height + 15) / 16;
    // Past the header: attributes of a name and a type (each ending in a NUL), a size and a
    // value, then a NUL.
    std::size_t at = 8;
    while (ours[at] != 0) {
      for (int text = 0; text < 2; ++text)
        at += std::strlen(reinterpret_cast<const char *>(&ours[at])) + 1;
      at += 4 + little(ours, at, 4);
    }
    const std::size_t table = at + 1;
    // OpenEXR's own writer lays out the same file: the same magic number, version field and
    // header, then as many chunks (their bytes are its zlib's, ours libdeflate's).
    ASSERT_GE(theirs.size(), table + 8u * static_cast<std::size_t>(chunks)) << c.name;
    EXPECT_TRUE(
        std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(table), theirs.begin()))
        << c.name << ": the header";
    EXPECT_GT(little(theirs, table + 8u * static_cast<std::size_t>(chunks - 1), 8), 0u);
    const std::size_t rawBytes = static_cast<std::size_t>(c.width) * c.channels * sample * 16;
    bool storedAsItIs = false;
    std::uint64_t previous = 0;
    for (int k = 0; k < chunks; ++k) {
      const std::uint64_t chunk = little(ours, table + 8u * static_cast<std::size_t>(k), 8);
      EXPECT_GT(chunk, previous) << c.name << ", chunk " << k;
      ASSERT_LT(chunk + 8, ours.size()) << c.name;
      EXPECT_EQ(static_cast<std::int32_t>(little(ours, chunk, 4)), top + 16 * k) << c.name;
      const std::size_t bytes = little(ours, chunk + 4, 4);
      const std::size_t chunkRaw =
          rawBytes / 16 * static_cast<std::size_t>(std::min(16, c.height - 16 * k));
      EXPECT_LE(bytes, chunkRaw) << c.name << ", chunk " << k;
      storedAsItIs = storedAsItIs || bytes == chunkRaw;
      previous = chunk;
    }
    // Noise that zip does not shrink is stored as it is; a ramp is compressed.
    if (c.stored >= 0) {
      EXPECT_EQ(storedAsItIs, c.stored == 1) << c.name;
    }
  }
}

TEST(ExrWriter, AChunkAfterOneThatRanOutOfMemoryIsCompressedWhole) {
  // A thread's buffers for a chunk of 40x16 half RGB (3840 bytes each), the second one's
  // allocation failing: the chunk fails, and the thread's next chunk of that size is the chunk a
  // thread that never failed makes.
  ImageFileSpec spec;
  spec.width = 40;
  spec.height = 16;
  spec.depth = OutputDepth::Half;
  spec.threads = 1;
  const std::size_t size = std::size_t{40} * 16 * 3 * 2;
  std::vector<std::uint16_t> samples(size / 2);
  std::mt19937 rng(5u);
  for (std::uint16_t &v : samples)
    v = static_cast<std::uint16_t>(0x3800u + rng() % 1024u);
  imagefile::MemorySink sink;
  const auto writer = imagefile::makeExrWriter();
  std::string why;
  ASSERT_TRUE(writer->open(spec, sink, why)) << why;
  // Each on a thread of its own, whose buffers no chunk has grown yet.
  imagefile::EncodedBlock expected, failed, after;
  bool expectedMade = false, failedMade = true, afterMade = false;
  std::thread([&] {
    expectedMade = writer->compressBlock(0, samples.data(), 16, expected, why);
  }).join();
  ASSERT_TRUE(expectedMade) << why;
  std::string failure, afterWhy;
  std::thread([&] {
    failAllocationsFrom(size, 1);
    failedMade = writer->compressBlock(0, samples.data(), 16, failed, failure);
    failAllocationsFrom(0);
    afterMade = writer->compressBlock(0, samples.data(), 16, after, afterWhy);
  }).join();
  EXPECT_FALSE(failedMade);
  EXPECT_EQ(failure, "not enough memory to write the OpenEXR file");
  ASSERT_TRUE(afterMade) << afterWhy;
  EXPECT_EQ(after.bytes, expected.bytes);
}

TEST(ExrWriter, AThreadKeepsTheBuffersOfOrdinaryChunksOnlyForItsNextChunks) {
  // Compressed twice on one thread into the same block, the second time with allocations of the
  // chunk's size failing: a chunk of 4096 half RGB (192 KiB) finds the thread's buffers kept, one
  // of 12000 float RGBA (3 MiB) needs its own again, so that a long-lived thread holds nothing of
  // it.
  struct Case {
    int width;
    OutputDepth depth;
    int channels;
    bool kept;
  };
  const Case cases[] = {{4096, OutputDepth::Half, 3, true}, {12000, OutputDepth::Float, 4, false}};
  for (const Case &c : cases) {
    ImageFileSpec spec;
    spec.width = c.width;
    spec.height = 16;
    spec.depth = c.depth;
    if (c.channels == 4)
      spec.channels.push_back("A");
    spec.threads = 1;
    const std::size_t sampleBytes = c.depth == OutputDepth::Half ? 2 : 4;
    const std::size_t size =
        static_cast<std::size_t>(c.width) * 16 * static_cast<std::size_t>(c.channels) * sampleBytes;
    // Zeros: the chunk compresses to a few bytes, so the block's own bytes need no more room.
    std::vector<unsigned char> samples(size, 0);
    imagefile::MemorySink sink;
    const auto writer = imagefile::makeExrWriter();
    std::string why;
    ASSERT_TRUE(writer->open(spec, sink, why)) << why;
    imagefile::EncodedBlock block;
    bool first = false, second = false;
    std::thread([&] {
      first = writer->compressBlock(0, samples.data(), 16, block, why);
      failAllocationsFrom(size);
      second = writer->compressBlock(0, samples.data(), 16, block, why);
      failAllocationsFrom(0);
    }).join();
    ASSERT_TRUE(first) << c.width;
    EXPECT_EQ(second, c.kept) << c.width << ": " << why;
  }
}
