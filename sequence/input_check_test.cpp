// SPDX-License-Identifier: Apache-2.0
#include "sequence/input_check.h"

#include "imagefile/image_encoding.h"
#include "testsupport/temporary_folder.h"
#include "testsupport/test_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using sequence::FrameFile;
using sequence::InputProblem;
using testsupport::TemporaryFolder;

/// The bytes of a w x h image file in `format`.
std::string imageFile(int w, int h, imagefile::FileFormat format = imagefile::FileFormat::Png) {
  imagefile::OutputSettings settings;
  settings.format = format;
  settings.depth = format == imagefile::FileFormat::Exr ? imagefile::OutputDepth::Half
                                                        : imagefile::OutputDepth::UInt8;
  std::vector<unsigned char> bytes;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_TRUE(imagefile::encodeImage(testsupport::smoothImage(w, h), settings, bytes, error))
      << error;
  return std::string(bytes.begin(), bytes.end());
}

// One place for the name, so that the files written and the paths expected in messages agree.
std::string plate(int frame) { return "plate." + std::to_string(frame) + ".png"; }

/// The files of frames 1 to `frames`: a plate each ("--texture") and one fill ("--fill-texture").
std::vector<FrameFile> filesOf(const TemporaryFolder &dir, int frames) {
  std::vector<FrameFile> files;
  for (int f = 1; f <= frames; ++f) {
    // The plate is image 0 and the fill image 1, so each is compared only with its own kind. The
    // plate comes first within a frame, and the order of the problems follows from this order.
    files.push_back({f, 0, "--texture", dir.file(plate(f)), {}});
    files.push_back({f, 1, "--fill-texture", dir.file("fill." + std::to_string(f) + ".exr"), {}});
  }
  return files;
}

// Printed when a check fails, to show which problems did come out.
std::string problemsText(const std::vector<InputProblem> &problems) {
  std::string text;
  for (const InputProblem &p : problems)
    text += std::to_string(p.frame) + ": " + p.message + "\n";
  return text;
}

// Writes twelve good frames, then spoils five plates and one fill, each in its own way. Plates 1,
// 2, 4 and 9 to 12 stay whole, so 24x16 remains the most common size and only frame 7 is off it.
TEST(InputCheck, EveryMissingOrBadFileIsOneProblemNamingItsFrame) {
  TemporaryFolder dir("radialwarp_input_check_test");
  const int frames = 12;
  for (int f = 1; f <= frames; ++f) {
    dir.write(plate(f), imageFile(24, 16));
    // The fills have a size of their own, the same for every frame.
    dir.write("fill." + std::to_string(f) + ".exr", imageFile(8, 8, imagefile::FileFormat::Exr));
  }
  const std::string good = imageFile(24, 16);
  std::filesystem::remove(dir.file(plate(3)));           // missing
  dir.write(plate(5), good.substr(0, 20));               // header cut short
  dir.write(plate(6), "not an image at all");            // no format
  dir.write(plate(7), imageFile(32, 16));                // another size
  dir.write(plate(8), good.substr(0, good.size() - 10)); // its last chunk cut short
  // The folder is made under a spare name and takes the fill's name once the file there is gone,
  // since a folder cannot be renamed onto a file.
  std::filesystem::create_directory(dir.file("fill.9.exr.d"));
  std::filesystem::remove(dir.file("fill.9.exr"));
  std::filesystem::rename(dir.file("fill.9.exr.d"), dir.file("fill.9.exr")); // a folder

  const std::vector<FrameFile> files = filesOf(dir, frames);
  struct Expected {
    int frame;
    std::string message; // a part of it
  };
  // In the order of `files`, as the loop below compares by index. The row for frame 5 ends after
  // the path and leaves the reader's reason open.
  const std::vector<Expected> expected = {
      {3, "--texture: " + dir.file(plate(3)) + ": cannot open: No such file or directory"},
      {5, "--texture: " + dir.file(plate(5)) + ": "},
      {6, "--texture: " + dir.file(plate(6)) + ": cannot read as an image"},
      {7, "--texture: " + dir.file(plate(7)) +
              ": 32x16, not the 24x16 of the sequence's other "
              "frames"},
      {8, "--texture: " + dir.file(plate(8)) + ": truncated PNG file"},
      {9, "--fill-texture: " + dir.file("fill.9.exr") + ": is a directory"},
  };
  // The same problems in the same order must come out whether the caller reads alone, four threads
  // share the files or the count is left to the machine.
  for (const int threads : {1, 4, 0}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::vector<InputProblem> problems = sequence::checkInputs(files, threads);
    // ASSERT, because the loop below indexes `problems` up to the expected size.
    ASSERT_EQ(problems.size(), expected.size()) << problemsText(problems);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(problems[i].frame, expected[i].frame) << problemsText(problems);
      // rfind from position 0 can match only at the start, so this tests the beginning of the
      // message.
      EXPECT_EQ(problems[i].message.rfind(expected[i].message, 0), 0u) << problems[i].message;
      EXPECT_EQ(problems[i].message.find('\n'), std::string::npos) << problems[i].message;
    }
  }
}

// The headers are made by hand and no file is opened, so the paths need not exist.
TEST(InputCheck, TheSizeMostFramesHaveIsTheSequencesOwn) {
  // From each frame's header size alone: the odd one out is the bad frame, even the first; a tie
  // goes to the size the earlier frame has.
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> sizes; // frame i + 1's
    std::vector<int> bad;
  };
  // In the last row 4x5 and 5x4 have the same area and swapped sides, yet each is a size of its
  // own and differs from 4x4.
  const Case cases[] = {
      {"all alike", {{4, 4}, {4, 4}, {4, 4}}, {}},
      {"the first frame is the odd one", {{8, 4}, {4, 4}, {4, 4}}, {1}},
      {"a tie: the earlier size", {{4, 4}, {8, 4}, {8, 4}, {4, 4}}, {2, 3}},
      {"width and height each count", {{4, 4}, {4, 5}, {5, 4}, {4, 4}, {4, 4}}, {2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameFile> files;
    std::vector<sequence::FileHeader> headers;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Every file is image 0, so all sizes compete in one count; frames are numbered from 1.
      files.push_back({static_cast<int>(i) + 1, 0, "--texture", "p" + std::to_string(i), {}});
      headers.push_back({true, c.sizes[i].first, c.sizes[i].second, {}});
    }
    std::vector<int> bad;
    for (const InputProblem &p : sequence::checkFrameInputs(files, headers))
      bad.push_back(p.frame);
    EXPECT_EQ(bad, c.bad);
  }
}

} // namespace
