// SPDX-License-Identifier: Apache-2.0
// Plates as pipelines hold them: frame patterns and lists, sequences (radialwarp-render --frames),
// alpha warped with the colour, and metadata carried from the texture to the output. The command
// runs as a separate process; its files are read back with OpenImageIO's own tools (oiiotool makes
// the plates; idiff and iinfo compare and read what the command wrote).

#include "renderjob/frame_pattern.h"
#include "testsupport/program_run.h"
#include "testsupport/temporary_folder.h"

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Outcome = testsupport::ProgramRun;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::shellQuoted;
using testsupport::TemporaryFolder;
using testsupport::writeFile;

namespace {

/// OpenImageIO's tools, without which the command's tests skip.
bool haveTools() {
  // One absent tool is enough to skip a test, since they work together: oiiotool makes the plates,
  // idiff compares pixels and iinfo reads the headers.
  return *OIIOTOOL_COMMAND != '\0' && *IINFO_COMMAND != '\0' && *IDIFF_COMMAND != '\0';
}

TEST(FramePattern, PutsTheFrameNumberInPlaceOfTheLastRunOrPrintfForm) {
  struct Case {
    const char *path;
    int frame;
    const char *expanded; // nullptr: no pattern
  };
  const Case cases[] = {
      {"plate.####.exr", 7, "plate.0007.exr"},
      {"plate.####.exr", 1001, "plate.1001.exr"},
      {"plate.####.exr", 123456, "plate.123456.exr"},
      {"plate.#.exr", 42, "plate.42.exr"},
      {"plate.%04d.exr", 12, "plate.0012.exr"},
      {"plate.%d.exr", 12, "plate.12.exr"},
      {"plate.%010d.exr", 3, "plate.0000000003.exr"},
      {"shot#2/plate.##.exr", 5, "shot#2/plate.05.exr"}, // the last run
      // A negative frame: printf's %0Nd, whose width counts the sign.
      {"plate.####.exr", -5, "plate.-005.exr"},
      {"plate.%04d.exr", -1234, "plate.-1234.exr"},
      {"plate.#.exr", -7, "plate.-7.exr"},
      {"a.%02d.b.####.exr", 9, "a.%02d.b.0009.exr"},
      {"plate.exr", 3, nullptr},
      {"plate.%4d.exr", 3, nullptr},
      {"plate.%011d.exr", 3, nullptr},
      {"plate.%00d.exr", 3, nullptr},
      {"100%.png", 3, nullptr},
      {"", 3, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const renderjob::FramePattern pattern(c.path);
    EXPECT_EQ(pattern.holds(), c.expanded != nullptr);
    EXPECT_EQ(pattern.expand(c.frame), c.expanded != nullptr ? c.expanded : c.path);
  }
}

// Puts the command under test in front of `args`, which is taken by value so that a caller can use
// the same vector for several runs.
Outcome render(const TemporaryFolder &dir, std::vector<std::string> args) {
  args.insert(args.begin(), RADIALWARP_RENDER_COMMAND);
  return runProgram(dir, args);
}

/// Writes the scene `name` into `dir` that shows the plate `file` (a path from the scene's folder)
/// as it is: the warp off, the plate's nearest texels. Its path.
std::string asIsScene(const TemporaryFolder &dir, const std::string &name,
                      const std::string &file) {
  writeFile(dir.file(name), "createNode file -n plate\n"
                            "setAttr plate.fileTextureName \"" +
                                file +
                                "\"\n"
                                "setAttr plate.filterType \"nearest\"\n"
                                "createNode radialWarp -n warp\n"
                                "setAttr warp.work off\n"
                                "connectAttr warp.uvCoord plate.uvCoord\n"
                                "connectAttr plate.outColor warp.color\n"
                                "shade warp.outColor\n");
  return dir.file(name);
}

/// Renders the plate of `network` as it is: a --texture's options with the warp off and nearest
/// lookups added, or a --scene of asIsScene's; then the options `more`.
Outcome renderAsIs(const TemporaryFolder &dir, std::vector<std::string> network,
                   const std::vector<std::string> &more) {
  if (network.front() != "--scene")
    network.insert(network.end(), {"--work", "off", "--filter", "nearest"});
  network.insert(network.end(), more.begin(), more.end());
  return render(dir, network);
}

/// Writes the plates of `frames` (pattern `name`), each a w x h half-float checker whose colours
/// depend on its frame number, so that every frame differs from the others; one oiiotool run.
/// The frames in `withAlpha` get an alpha (RGBA, premultiplied), its squares' alphas depending on
/// the frame too.
void makePlates(const TemporaryFolder &dir, const std::string &name, int w, int h,
                const std::vector<int> &frames, const std::vector<int> &withAlpha = {}) {
  std::vector<std::string> args = {OIIOTOOL_COMMAND};
  for (const int f : frames) {
    const int k = f % 8;
    const bool alpha = std::find(withAlpha.begin(), withAlpha.end(), f) != withAlpha.end();
    std::string a = std::to_string(0.1 + 0.07 * k) + ",0.2," + std::to_string(0.9 - 0.1 * k);
    std::string b = "0.8," + std::to_string(0.05 * k) + ",0.3";
    if (alpha) {
      // Premultiplied: no channel above its alpha.
      a = "0.05,0.1,0.15," + std::to_string(0.2 + 0.05 * k);
      b += ",0.8";
    }
    std::string pattern = "checker:width=" + std::to_string(w / 6 + 1);
    pattern += ":height=" + std::to_string(h / 5 + 1);
    pattern += ":color1=" + a;
    pattern += ":color2=" + b;
    args.insert(args.end(), {"--pattern", pattern, std::to_string(w) + "x" + std::to_string(h),
                             alpha ? "4" : "3", "-d", "half", "-o",
                             dir.file(renderjob::FramePattern(name).expand(f))});
  }
  const Outcome o = runProgram(dir, args);
  ASSERT_EQ(o.exit, 0) << o.err;
}

/// Lines of `text`.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

/// Whether two image files hold the same pixels (idiff, no tolerance) and the same header (iinfo
/// -v, but for the time each was written).
::testing::AssertionResult sameImageFile(const TemporaryFolder &dir, const std::string &a,
                                         const std::string &b) {
  // The pixels are compared first, with both the allowed difference and the allowed share of
  // differing pixels at zero. Any exit status but 0 counts as a mismatch, and idiff's own output
  // becomes the failure message.
  const Outcome o = runProgram(dir, {IDIFF_COMMAND, "-fail", "0", "-failpercent", "0", a, b});
  if (o.exit != 0)
    return ::testing::AssertionFailure() << "idiff " << a << " " << b << ":\n" << o.out << o.err;
  // One iinfo run describes both files, one after the other. The loop below cuts its output into a
  // header text per file.
  const Outcome info = runProgram(dir, {IINFO_COMMAND, "-v", a, b});
  if (info.exit != 0)
    return ::testing::AssertionFailure() << "iinfo: " << info.err;
  std::string headers[2];
  // Index of the file whose header is being read: -1 before the first heading, 0 within that of
  // `a`, 1 within that of `b`.
  int file = -1;
  for (const std::string &line : linesOf(info.out)) {
    // The heading to look for next: that of `a` until it has been seen, then that of `b`.
    const std::string &next = file < 0 ? a : b;
    if (file < 1 && line.rfind(next + " :", 0) == 0) {
      ++file;
      // The path is cut from the heading, since the two files have different names; what follows
      // it, such as the size and channel count, stays and is compared.
      headers[file] = line.substr(next.size());
    } else if (file >= 0 && line.find("DateTime") == std::string::npos) {
      headers[file] += "\n" + line;
    }
  }
  // Requires both headings to have been found. Without this check two headers that were not
  // recognised would both be empty and compare as equal.
  if (file != 1 || headers[0] != headers[1])
    return ::testing::AssertionFailure() << a << headers[0] << "\n" << b << headers[1];
  return ::testing::AssertionSuccess();
}

std::string expand(const std::string &pattern, int frame) {
  return renderjob::FramePattern(pattern).expand(frame);
}

/// The arguments with every frame pattern expanded for `frame`.
std::vector<std::string> forFrame(std::vector<std::string> args, int frame) {
  // Arguments that hold no pattern pass through unchanged, so the whole command line can be handed
  // over without picking out the file names.
  for (std::string &arg : args)
    arg = expand(arg, frame);
  return args;
}

/// Whether frame `f` of the sequence rendered with `args` (the command's arguments but for
/// --frames, its files' names with frame patterns) is the file the single-frame command writes
/// for that frame; a --scene first names "plate.rws" in `dir`, whose patterns are expanded.
::testing::AssertionResult sameAsSingleFrame(const TemporaryFolder &dir,
                                             const std::vector<std::string> &args, int f) {
  const std::string output = *(std::find(args.begin(), args.end(), "-o") + 1);
  std::vector<std::string> single = forFrame(args, f);
  const std::string expected =
      dir.file("single." + std::to_string(f) + output.substr(output.rfind('.')));
  *(std::find(single.begin(), single.end(), "-o") + 1) = expected;
  if (single[0] == "--scene") {
    // The scene of the single frame names its file.
    writeFile(dir.file("single.rws"), forFrame({readFile(dir.file("plate.rws"))}, f)[0]);
    single[1] = dir.file("single.rws");
  }
  const Outcome one = render(dir, single);
  if (one.exit != 0)
    return ::testing::AssertionFailure() << "the single frame: " << one.err;
  return sameImageFile(dir, expand(output, f), expected);
}

TEST(RenderFrames, EachFrameIsTheFileTheSingleFrameCommandWrites) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  struct Case {
    const char *name;
    int width, height;             // of the plates
    std::vector<std::string> args; // frame patterns in "{dir}/"-less names, made absolute below
    const char *lanes;             // as --stats reports them
  };
  const Case cases[] = {
      {"small EXR plates into PNG, several frames at once",
       64,
       48,
       {"--texture", "plate.####.exr", "-o", "out.%04d.png"},
       "up to 3 at a time"},
      {"frames large enough for all the threads, EXR out",
       1024,
       1024,
       {"--texture", "plate.%04d.exr", "-o", "out.####.exr", "--filter", "nearest"},
       "up to 1 at a time"},
      {"a scene file's fileTextureName, TIFF out",
       200,
       150,
       {"--scene", "plate.rws", "-o", "out.#.tif", "--samples", "2"},
       "up to 3 at a time"},
      {"the inverse, a fill texture sequence and a fixed size",
       90,
       60,
       {"--inverse", "--texture", "plate.####.exr", "--fill-texture", "plate.####.exr", "--size",
        "120x80", "-o", "out.####.exr", "--first-order", "-0.2"},
       "up to 3 at a time"},
  };
  const std::vector<int> frames = {1001, 1003, 1002};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir("radialwarp_frames_test");
    makePlates(dir, "plate.####.exr", c.width, c.height, frames);
    writeFile(dir.file("plate.rws"), "createNode file -n plate\n"
                                     "setAttr plate.fileTextureName \"plate.%04d.exr\"\n"
                                     "createNode radialWarp -n warp\n"
                                     "connectAttr warp.uvCoord plate.uvCoord\n"
                                     "connectAttr plate.outColor warp.color\n"
                                     "shade warp.outColor\n");
    std::vector<std::string> args = c.args;
    for (std::size_t i = 1; i < args.size(); ++i)
      if (args[i - 1] == "-o" || args[i - 1] == "--texture" || args[i - 1] == "--fill-texture" ||
          args[i - 1] == "--scene")
        args[i] = dir.file(args[i]);
    const std::string output = *(std::find(args.begin(), args.end(), "-o") + 1);
    std::vector<std::string> sequence = args;
    sequence.insert(sequence.end(), {"--frames", "1001-1003x2,1002", "--stats"});
    const Outcome o = render(dir, sequence);
    ASSERT_EQ(o.exit, 0) << o.err;
    // --stats: the sequence's time and rate, and what a farm sizes its tasks by.
    EXPECT_TRUE(
        std::regex_search(o.err, std::regex(R"(\nframes: 3 written in [0-9.]+ s, [0-9.]+ )"
                                            R"(frames/s, up to \d at a time; CPU [0-9.]+ s )"
                                            R"(\([0-9.]+ s a frame\), peak memory [0-9.]+ )"
                                            R"(MiB\n)")))
        << o.err;
    EXPECT_NE(o.err.find(c.lanes), std::string::npos) << o.err;
    for (const int f : frames) {
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_TRUE(sameAsSingleFrame(dir, args, f));
    }
    // The frames differ: a frame rendered from another's plate would show.
    EXPECT_FALSE(sameImageFile(dir, expand(output, 1001), expand(output, 1003)));
  }
}

TEST(RenderFrames, StatsSayHowManyFramesCameFromTheLookupPlanAndWhyNotTheOthers) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  struct Case {
    const char *name;
    std::vector<std::string> args; // "plate..." and "out..." made absolute below
    const char *plan;              // the --stats line of the lookup plan
  };
  const Case cases[] = {
      {"one frame at a time",
       {"--texture", "plate.####.exr", "-o", "out.####.exr", "--threads", "1", "--samples", "2"},
       "\nframes: 2 from the lookup plan, 1 by the network\n"},
      {"a frame for each of three lanes",
       {"--texture", "plate.####.exr", "-o", "out.####.png", "--threads", "3"},
       "\nframes: 0 from the lookup plan, 3 by the network (no lane renders more than one "
       "frame)\n"},
  };
  const std::vector<int> frames = {1, 2, 3};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir("radialwarp_frames_plan_test");
    makePlates(dir, "plate.####.exr", 40, 30, frames);
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
      if (a.rfind("plate.", 0) == 0 || a.rfind("out.", 0) == 0)
        a = dir.file(a);
    std::vector<std::string> sequence = args;
    sequence.insert(sequence.end(), {"--frames", "1-3", "--stats"});
    const Outcome o = render(dir, sequence);
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_NE(o.err.find(c.plan), std::string::npos) << o.err;
    for (const int f : frames) {
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_TRUE(sameAsSingleFrame(dir, args, f));
    }
  }
}

/// Whether `line` is one of a sequence's progress lines (what is to be done, a frame done, what
/// was done) rather than an error.
bool progressLine(const std::string &line) {
  const std::string program = "radialwarp-render: ";
  return line.rfind(program + "rendering ", 0) == 0 ||
         (line.rfind(program + "frame ", 0) == 0 && line.find(" done in ") != std::string::npos) ||
         line.find(" frames written into ") != std::string::npos;
}

TEST(RenderFrames, AFailingFrameIsNamedAndTheFramesWrittenAreWhole) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  struct Case {
    const char *name;
    bool missing; // frame 4's plate missing and frame 5's cut in its header, or frame 5's pixels
    std::vector<std::string> options;
    std::vector<int> written;
    std::vector<std::string> lines; // each error line starts with one of these
  };
  const std::string frame4 = "radialwarp-render: frame 4: --texture: ";
  const std::string frame5 = "radialwarp-render: frame 5: --texture: ";
  const std::string checked =
      "radialwarp-render: 2 of 6 frames have missing or bad inputs: 4, 5; no frame rendered";
  const std::string failed = "radialwarp-render: 2 of 6 frames failed: 4, 5";
  const std::vector<std::string> keepGoing = {"--keep-going"};
  const std::vector<std::string> oneAtATime = {"--threads", "1"};
  const Case cases[] = {
      // Found from the headers before any frame renders: nothing is written.
      {"missing plates, one frame at a time", true, oneAtATime, {}, {frame4, frame5, checked}},
      {"missing plates, several at a time", true, {}, {}, {frame4, frame5, checked}},
      {"missing plates, --keep-going", true, keepGoing, {1, 2, 3, 6}, {frame4, frame5, failed}},
      // Damage past the header is found when the frame is read: frames 1 to 4 are written, 5
      // stops the sequence.
      {"damaged pixels, one frame at a time", false, oneAtATime, {1, 2, 3, 4}, {frame5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir("radialwarp_frames_test");
    makePlates(dir, "plate.####.exr", 40, 30, {1, 2, 3, 4, 6});
    const std::string whole = readFile(dir.file("plate.0001.exr"));
    writeFile(dir.file("plate.0005.exr"), whole.substr(0, c.missing ? 300 : whole.size() - 40));
    if (c.missing)
      fs::remove(dir.file("plate.0004.exr"));
    std::vector<std::string> args = {"--texture", dir.file("plate.####.exr"), "--frames", "1-6",
                                     "-o",        dir.file("out.####.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = render(dir, args);
    EXPECT_EQ(o.exit, 1);
    std::vector<std::string> lines, progress;
    for (const std::string &l : linesOf(o.err))
      (progressLine(l) ? progress : lines).push_back(l);
    ASSERT_EQ(lines.size(), c.lines.size()) << o.err;
    for (const std::string &start : c.lines)
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string &l) { return l.rfind(start, 0) == 0; }),
                1)
          << start << " in\n"
          << o.err;
    // Off a terminal: what is to be done, each frame written, what was done.
    ASSERT_EQ(progress.size(), c.written.size() + 2) << o.err;
    EXPECT_EQ(progress.front().rfind("radialwarp-render: rendering 6 frames (1-6) into ", 0), 0u);
    EXPECT_EQ(progress.back().rfind("radialwarp-render: " + std::to_string(c.written.size()) +
                                        " of 6 frames written into ",
                                    0),
              0u)
        << progress.back();
    for (const int f : c.written)
      EXPECT_NE(o.err.find("radialwarp-render: frame " + std::to_string(f) + " done in "),
                std::string::npos)
          << o.err;
    EXPECT_NE(o.err.find("plate.0005.exr"), std::string::npos) << o.err;
    if (c.missing) {
      EXPECT_NE(o.err.find("plate.0004.exr: cannot open"), std::string::npos) << o.err;
    }
    std::vector<std::string> expected = {"plate.0001.exr", "plate.0002.exr", "plate.0003.exr",
                                         "plate.0005.exr", "plate.0006.exr"};
    if (!c.missing)
      expected.push_back("plate.0004.exr");
    for (const int f : c.written)
      expected.push_back(expand("out.####.png", f));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    for (const int f : c.written) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const Outcome one = render(
          dir, {"--texture", dir.file(expand("plate.####.exr", f)), "-o", dir.file("single.png")});
      ASSERT_EQ(one.exit, 0) << one.err;
      EXPECT_TRUE(sameImageFile(dir, dir.file(expand("out.####.png", f)), dir.file("single.png")));
      fs::remove(dir.file("single.png"));
    }
  }
}

TEST(RenderFrames, ChunksOfAnArrayJobTogetherWriteEachFrameOnce) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // Negative frames too, as some shows number their handles: plate.-003.exr to plate.0004.exr.
  TemporaryFolder dir("radialwarp_frames_test");
  std::vector<int> frames;
  for (int f = -3; f <= 4; ++f)
    frames.push_back(f);
  makePlates(dir, "plate.####.exr", 40, 30, frames);
  const std::vector<std::string> args = {"--texture", dir.file("plate.####.exr"), "--frames",
                                         "-3-4"};
  const auto with = [&args](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    return more;
  };
  const Outcome whole = render(dir, with({"-o", dir.file("whole.####.png")}));
  ASSERT_EQ(whole.exit, 0) << whole.err;
  const std::vector<std::vector<int>> chunks = {{-3, -2, -1}, {0, 1, 2}, {3, 4}};
  std::vector<std::string> before = dir.entries();
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const std::string chunk = std::to_string(k + 1) + "/3";
    SCOPED_TRACE("--chunk " + chunk);
    const Outcome o = render(dir, with({"--chunk", chunk, "-o", dir.file("out.####.png")}));
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_NE(o.err.find(", chunk " + chunk + " of 8 frames\n"), std::string::npos) << o.err;
    std::vector<std::string> expected = before;
    for (const int f : chunks[k]) {
      expected.push_back(expand("out.####.png", f));
      EXPECT_EQ(readFile(dir.file(expand("out.####.png", f))),
                readFile(dir.file(expand("whole.####.png", f))))
          << "frame " << f;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    before = dir.entries();
  }
  EXPECT_TRUE(std::find(before.begin(), before.end(), "out.-003.png") != before.end());
  // More tasks than frames: a task with none to render succeeds, writing nothing.
  const Outcome none = render(dir, with({"--chunk", "9/9", "-o", dir.file("out.####.png")}));
  EXPECT_EQ(none.exit, 0) << none.err;
  EXPECT_NE(none.err.find("rendering 0 frames into"), std::string::npos) << none.err;
  EXPECT_EQ(dir.entries(), before);
}

TEST(RenderFrames, ATerminatingSignalLeavesWholeFramesAndNoTemporaryFile) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // Small frames, several written at once, until SIGTERM ends the command.
  for (const int delayMs : {0, 30, 200}) {
    SCOPED_TRACE(std::to_string(delayMs) + " ms");
    TemporaryFolder dir("radialwarp_frames_test");
    const std::string line = std::string("exec ") + shellQuoted(RADIALWARP_RENDER_COMMAND) +
                             " --size 256x256 --samples 3 --depth float --frames 1-3000 -o " +
                             shellQuoted(dir.file("out.####.exr")) + " 2>/dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once the outputs are checked and the first frame is written, a while longer. The wait for
    // the first frame is bounded only against a command that never writes one: a loaded machine
    // may take its time.
    const auto start = std::chrono::steady_clock::now();
    const auto written = [&dir] {
      const std::vector<std::string> names = dir.entries();
      return std::any_of(names.begin(), names.end(),
                         [](const std::string &n) { return n.rfind("out.", 0) == 0; });
    };
    while (!written() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    const std::vector<std::string> names = dir.entries();
    ASSERT_FALSE(names.empty());
    std::vector<std::string> iinfo = {IINFO_COMMAND};
    for (const std::string &name : names) {
      EXPECT_EQ(name.rfind("out.", 0), 0u) << name;
      iinfo.push_back(dir.file(name));
    }
    const Outcome o = runProgram(dir, iinfo);
    EXPECT_EQ(o.exit, 0) << o.err;
    const std::vector<std::string> described = linesOf(o.out);
    EXPECT_EQ(described.size(), names.size()) << o.out;
    for (const std::string &l : described)
      EXPECT_NE(l.find("256 x  256, 3 channel, float openexr"), std::string::npos) << l;
  }
}
/// iinfo -v of `path`, its lines.
std::vector<std::string> attributesOf(const TemporaryFolder &dir, const std::string &path) {
  const Outcome o = runProgram(dir, {IINFO_COMMAND, "-v", path});
  EXPECT_EQ(o.exit, 0) << o.err;
  std::vector<std::string> lines;
  for (const std::string &line : linesOf(o.out))
    lines.push_back(line.substr(line.find_first_not_of(' ')));
  return lines;
}

// Compares whole lines, not parts of them: "PixelAspectRatio: 2" does not match a line that reads
// "PixelAspectRatio: 2.5".
bool hasLine(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines)
    text += l + "\n";
  return text;
}

TEST(PlateMetadata, TheTexturesAttributesAndTheNodesSettingsReachTheOutput) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  TemporaryFolder dir("radialwarp_metadata_test");
  const Outcome made = runProgram(dir, {OIIOTOOL_COMMAND,
                                        "--pattern",
                                        "checker",
                                        "64x48",
                                        "3",
                                        "-d",
                                        "half",
                                        "--attrib",
                                        "PixelAspectRatio",
                                        "2",
                                        "--attrib:type=timecode",
                                        "smpte:TimeCode",
                                        "01:00:00:01",
                                        "--attrib",
                                        "pipeline:shot",
                                        "sh010",
                                        "--attrib:type=float",
                                        "camera:focal",
                                        "35.5",
                                        "--attrib",
                                        "ImageDescription",
                                        "a plate",
                                        "--attrib",
                                        "Artist",
                                        "plates dept",
                                        "-o",
                                        dir.file("plate.exr")});
  ASSERT_EQ(made.exit, 0) << made.err;
  writeFile(dir.file("two.rws"), "createNode file -n plate\n"
                                 "setAttr plate.fileTextureName \"plate.exr\"\n"
                                 "createNode radialWarp -n near\n"
                                 "createNode radialWarp -n far\n"
                                 "setAttr far.first_order 0.125\n"
                                 "setAttr far.work off\n"
                                 "connectAttr near.uvCoord far.uvCoord\n"
                                 "connectAttr far.uvCoord plate.uvCoord\n"
                                 "connectAttr plate.outColor far.color\n"
                                 "connectAttr far.outColor near.color\n"
                                 "shade near.outColor\n");
  const std::vector<std::string> options = {"--texture", dir.file("plate.exr"), "--first-order",
                                            "0.25"};
  const std::vector<std::string> scene = {"--scene", dir.file("two.rws")};
  std::vector<std::string> inverse = options;
  inverse.push_back("--inverse");
  struct Case {
    const char *output;
    const std::vector<std::string> &args;
    std::vector<std::string> present, absent; // lines of iinfo -v
  };
  const Case cases[] = {
      {"out.exr",
       options,
       {"PixelAspectRatio: 2", "smpte:TimeCode: 01:00:00:01", "pipeline:shot: \"sh010\"",
        "camera:focal: 35.5", "ImageDescription: \"a plate\"", "Artist: \"plates dept\"",
        "radialWarp:first_order: \"0.25\"", "radialWarp:second_order: \"-0.45\"",
        "radialWarp:work: \"on\"", "radialWarp:inverse: \"off\""},
       {}},
      {"out.png",
       options,
       {"PixelAspectRatio: 2", "pipeline:shot: \"sh010\"", "ImageDescription: \"a plate\"",
        "Artist: \"plates dept\"", "radialWarp:first_order: \"0.25\"",
        "radialWarp:inverse: \"off\""},
       {"camera:focal: 35.5"}},
      {"out.tif",
       options,
       {"PixelAspectRatio: 2", "Artist: \"plates dept\"",
        "ImageDescription: \"a plate\\npipeline:shot: sh010\\nradialWarp:first_order: "
        "0.25\\nradialWarp:second_order: -0.45\\nradialWarp:work: on\\nradialWarp:inverse: off\""},
       {}},
      {"out.jpg", options, {}, {"radialWarp:first_order: \"0.25\"", "Artist: \"plates dept\""}},
      {"inverse.exr",
       inverse,
       {"PixelAspectRatio: 2", "radialWarp:first_order: \"0.25\"", "radialWarp:inverse: \"on\""},
       {}},
      {"scene.exr",
       scene,
       {"PixelAspectRatio: 2", "pipeline:shot: \"sh010\"", "radialWarp:near:first_order: \"0.5\"",
        "radialWarp:near:work: \"on\"", "radialWarp:far:first_order: \"0.125\"",
        "radialWarp:far:second_order: \"-0.45\"", "radialWarp:far:work: \"off\""},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", dir.file(c.output)});
    const Outcome o = render(dir, args);
    ASSERT_EQ(o.exit, 0) << o.err;
    const std::vector<std::string> lines = attributesOf(dir, dir.file(c.output));
    for (const std::string &line : c.present)
      EXPECT_TRUE(hasLine(lines, line)) << line << " not in\n" << joined(lines);
    for (const std::string &line : c.absent)
      EXPECT_FALSE(hasLine(lines, line)) << line << " in\n" << joined(lines);
  }

  // PNG text and TIFF tags are read as well as written: carried on into OpenEXR.
  struct Onward {
    const char *from;
    std::vector<std::string> present;
  };
  const Onward onward[] = {
      {"out.png", {"pipeline:shot: \"sh010\"", "Artist: \"plates dept\"", "PixelAspectRatio: 2"}},
      {"out.tif", {"Artist: \"plates dept\"", "PixelAspectRatio: 2"}},
  };
  for (const Onward &c : onward) {
    SCOPED_TRACE(std::string("from ") + c.from);
    const Outcome o = render(dir, {"--texture", dir.file(c.from), "-o", dir.file("onward.exr")});
    ASSERT_EQ(o.exit, 0) << o.err;
    const std::vector<std::string> lines = attributesOf(dir, dir.file("onward.exr"));
    for (const std::string &line : c.present)
      EXPECT_TRUE(hasLine(lines, line)) << line << " not in\n" << joined(lines);
  }
}

// A lane exchanges its metadata together with its images, and reads the next frame while it
// renders the current one. A time code of its own on each plate shows whether an output was given
// the metadata of the frame before or after it.
TEST(PlateMetadata, EachFrameOfASequenceCarriesItsOwnPlatesAttributes) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  TemporaryFolder dir("radialwarp_metadata_test");
  std::vector<std::string> make = {OIIOTOOL_COMMAND};
  // The digit is appended to "01:00:00:0", so the frame numbers here must stay below 10. Frame 2
  // gets the time code 01:00:00:02.
  for (const int f : {1, 2, 3})
    make.insert(make.end(), {"--pattern", "checker", "32x32", "3", "--attrib:type=timecode",
                             "smpte:TimeCode", "01:00:00:0" + std::to_string(f), "-d", "half", "-o",
                             dir.file(expand("plate.####.exr", f))});
  ASSERT_EQ(runProgram(dir, make).exit, 0);
  const Outcome o = render(dir, {"--texture", dir.file("plate.####.exr"), "--frames", "1-3", "-o",
                                 dir.file("out.#.exr")});
  ASSERT_EQ(o.exit, 0) << o.err;
  for (const int f : {1, 2, 3}) {
    const std::vector<std::string> lines = attributesOf(dir, dir.file(expand("out.#.exr", f)));
    EXPECT_TRUE(hasLine(lines, "smpte:TimeCode: 01:00:00:0" + std::to_string(f))) << joined(lines);
    // No --first-order was given, so 0.5 is the default. The line shows that the node's settings
    // are added to the plate's attributes and do not take their place.
    EXPECT_TRUE(hasLine(lines, "radialWarp:first_order: \"0.5\"")) << joined(lines);
  }
}

} // namespace

namespace {

TEST(PlateWindows, UvSpansTheDisplayWindowAndReadsTheDataWindowBeyondIt) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // A 600x400 frame with data 30 pixels beyond it across and 20 down (0.05 of the frame each
  // way), one more at the right and bottom; work off and nearest show the texels as they are.
  TemporaryFolder dir("radialwarp_windows_test");
  ASSERT_EQ(runProgram(dir, {OIIOTOOL_COMMAND,
                             "--pattern",
                             "noise:type=uniform:min=0:max=1:seed=3",
                             "661x441",
                             "3",
                             "-d",
                             "half",
                             "--origin",
                             "-30-20",
                             "--fullsize",
                             "600x400+0+0",
                             "-o",
                             dir.file("plate.exr"),
                             "--cut",
                             "600x400+0+0",
                             "--origin",
                             "+0+0",
                             "--fullsize",
                             "600x400+0+0",
                             "-o",
                             dir.file("frame.exr"),
                             dir.file("plate.exr"),
                             "--crop",
                             "660x440-30-20",
                             "-o",
                             dir.file("overscan.exr")})
                .exit,
            0);
  const std::vector<std::string> options = {"--texture", dir.file("plate.exr")};
  const std::vector<std::string> scene = {"--scene", asIsScene(dir, "plate.rws", "plate.exr")};
  struct Case {
    const char *name;
    const std::vector<std::string> &network;
    std::vector<std::string> more;
    const char *expected;
  };
  const Case cases[] = {
      {"the frame, at its own size", options, {}, "frame.exr"},
      {"the frame, from a scene", scene, {}, "frame.exr"},
      // The output's own frame is the plate's: its border is data beyond its display window.
      {"overscan reads the data beyond the frame",
       options,
       {"--overscan", "0.05", "--size", "660x440"},
       "overscan.exr"},
      {"overscan from a scene", scene, {"--overscan", "0.05", "--size", "660x440"}, "overscan.exr"},
      // In pixels: the frame is exactly the plate's, with no fraction or size worked out.
      {"overscan in pixels", options, {"--overscan", "30x20px"}, "overscan.exr"},
      {"overscan in pixels from a scene", scene, {"--overscan", "30x20px"}, "overscan.exr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> more = c.more;
    more.insert(more.end(), {"-o", dir.file("out.exr")});
    const Outcome o = renderAsIs(dir, c.network, more);
    ASSERT_EQ(o.exit, 0) << o.err;
    const Outcome same = runProgram(dir, {IDIFF_COMMAND, "-fail", "0", "-failpercent", "0",
                                          dir.file("out.exr"), dir.file(c.expected)});
    EXPECT_EQ(same.exit, 0) << same.out;
  }
}

/// Runs oiiotool with `args`; fails the test when it fails.
void oiiotool(const TemporaryFolder &dir, std::vector<std::string> args) {
  // Unlike runProgram this checks the exit status itself. A failure ends this helper alone, and
  // the calling test goes on.
  args.insert(args.begin(), OIIOTOOL_COMMAND);
  const Outcome o = runProgram(dir, args);
  ASSERT_EQ(o.exit, 0) << o.err;
}

/// idiff of two files with no tolerance: "" when they match, else what idiff said.
std::string differences(const TemporaryFolder &dir, const std::string &a, const std::string &b) {
  // Returns text instead of a bool, so that a comparison with "" prints idiff's report when it
  // fails.
  const Outcome o = runProgram(dir, {IDIFF_COMMAND, "-fail", "0", "-failpercent", "0", a, b});
  return o.exit == 0 ? std::string() : o.out + o.err;
}

/// The channel list iinfo -v gives for `path` ("R, G, B, A").
std::string channelsOf(const TemporaryFolder &dir, const std::string &path) {
  const Outcome o = runProgram(dir, {IINFO_COMMAND, "-v", path});
  for (const std::string &line : linesOf(o.out))
    if (const std::size_t at = line.find("channel list: "); at != std::string::npos)
      return line.substr(at + 14);
  // The brackets keep this from being taken for a channel list, and the comparison that fails then
  // shows what iinfo said.
  return "(none: " + o.err + ")";
}

TEST(PlateAlpha, TheMatteIsWarpedAsTheColourAndAWhiteElementKeepsNoDarkFringe) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // A white element on a clear background (8-bit PNG, straight alpha), and its matte alone as an
  // opaque grey texture: rendering the matte's colour through the same network and settings is
  // what the element's alpha must be, exactly.
  TemporaryFolder dir("radialwarp_alpha_test");
  oiiotool(dir, {"--create", "96x64", "4", "--fill:color=1,1,1,1", "40x30+20+12",
                 "--fill:color=1,1,1,0.5", "12x20+70+30", "-d", "uint8", "-o",
                 dir.file("element.png"), "--ch", "A,A,A", "-o", dir.file("matte.png")});
  // The matte as colour: channels are found by name, so the copies of A are named R, G, B.
  oiiotool(dir, {dir.file("element.png"), "-d", "half", "-o", dir.file("element.exr"), "--ch",
                 "A,A,A", "--chnames", "R,G,B", "-o", dir.file("matte.exr")});
  const std::string element = dir.file("element.png"), matte = dir.file("matte.png");
  const std::vector<std::string> linear = {"--texture-colorspace", "linear"};
  const auto scene = [&](const std::string &name, const std::string &texture, const char *fill) {
    writeFile(dir.file(name), "createNode file -n plate\n"
                              "setAttr plate.fileTextureName \"" +
                                  texture +
                                  "\"\n"
                                  "setAttr plate.colorSpace \"linear\"\n"
                                  "createNode checker -n squares\n"
                                  "createNode radialWarp -n warp\n"
                                  "setAttr warp.first_order 0.4\n"
                                  "setAttr warp.second_order -0.1\n" +
                                  fill +
                                  "connectAttr warp.uvCoord plate.uvCoord\n"
                                  "connectAttr plate.outColor warp.color\n"
                                  "shade warp.outColor\n");
    return dir.file(name);
  };
  struct Case {
    const char *name;
    std::vector<std::string> colour; ///< the element's network and settings
    std::vector<std::string> alpha;  ///< the same on the matte: its colour is the alpha expected
  };
  const std::vector<std::string> warp = {"--first-order", "0.35", "--second-order", "-0.2"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), warp.begin(), warp.end());
    return args;
  };
  const Case cases[] = {
      {"bilinear, supersampled; 0 where the warp fills",
       with({"--texture", element, "--samples", "3"}),
       with({"--texture", matte, "--samples", "3"})},
      {"nearest; a fill texture gives its own alpha",
       with({"--texture", element, "--filter", "nearest", "--fill-texture", element}),
       with({"--texture", matte, "--filter", "nearest", "--fill-texture", matte})},
      {"OpenEXR's premultiplied alpha",
       with({"--texture", dir.file("element.exr"), "--samples", "2"}),
       with({"--texture", dir.file("matte.exr"), "--samples", "2"})},
      {"a scene: a fill colour's alpha is 0",
       {"--scene", scene("colour.rws", element, "setAttr warp.fillcolor 1 1 0\n"), "--samples",
        "2"},
       {"--scene", scene("alpha.rws", matte, "setAttr warp.fillcolor 0 0 0\n"), "--samples", "2"}},
      {"a scene: a procedural fill's alpha is 1",
       {"--scene", scene("colour.rws", element,
                         "connectAttr warp.uvCoord squares.uvCoord\nconnectAttr squares.outColor "
                         "warp.fillcolor\n")},
       {"--scene", scene("alpha.rws", matte, "setAttr warp.fillcolor 1 1 1\n")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected = c.alpha;
    if (c.alpha.front() != "--scene")
      expected.insert(expected.end(), linear.begin(), linear.end());
    expected.insert(expected.end(), {"--depth", "float", "-o", dir.file("expected.exr")});
    Outcome o = render(dir, expected);
    ASSERT_EQ(o.exit, 0) << o.err;
    oiiotool(dir, {dir.file("expected.exr"), "--ch", "R", "--chnames", "A", "-o",
                   dir.file("expected_alpha.exr")});
    for (const char *format : {"exr", "png", "tif"}) {
      SCOPED_TRACE(format);
      const std::string out = dir.file(std::string("out.") + format);
      std::vector<std::string> args = c.colour;
      args.insert(args.end(), {"-o", out});
      if (std::string(format) != "png")
        args.insert(args.end(), {"--depth", "float"});
      o = render(dir, args);
      ASSERT_EQ(o.exit, 0) << o.err;
      EXPECT_EQ(channelsOf(dir, out), "R, G, B, A");
      // The alpha, as written (PNG at 8 bits: the expected matte quantised the same way).
      oiiotool(dir, {"--iconfig", "oiio:UnassociatedAlpha", "1", out, "--ch", "A", "-d", "float",
                     "-o", dir.file("alpha.exr")});
      std::string expectedAlpha = dir.file("expected_alpha.exr");
      if (std::string(format) == "png") {
        oiiotool(dir, {expectedAlpha, "-d", "uint8", "-o", dir.file("expected_alpha.png"),
                       dir.file("expected_alpha.png"), "-d", "float", "-o",
                       dir.file("expected_alpha8.exr")});
        expectedAlpha = dir.file("expected_alpha8.exr");
      }
      EXPECT_EQ(differences(dir, dir.file("alpha.exr"), expectedAlpha), "");
      if (std::string(c.name).find("scene") != std::string::npos)
        continue; // the fill has its own colour
      // White wherever there is any alpha: straight in PNG and TIFF, premultiplied (equal to the
      // alpha) in OpenEXR. Colour filtered straight would darken every edge.
      if (std::string(format) == "exr") {
        oiiotool(dir, {out, "--ch", "A,A,A", "--chnames", "R,G,B", "-o", dir.file("white.exr")});
      } else {
        oiiotool(dir, {dir.file("alpha.exr"), "--mulc", "1e9", "--clamp:max=1", "--ch", "0,0,0",
                       "--chnames", "R,G,B", "-o", dir.file("white.exr")});
      }
      // Where the alpha as written is 0 the colour may be anything.
      oiiotool(dir, {"--iconfig", "oiio:UnassociatedAlpha", "1", out, "--ch", "R,G,B",
                     dir.file("alpha.exr"), "--mulc", "1e9", "--clamp:max=1", "--ch", "0,0,0",
                     "--mul", "-d", "float", "-o", dir.file("colour.exr")});
      EXPECT_EQ(differences(dir, dir.file("colour.exr"), dir.file("white.exr")), "");
    }
  }
}

TEST(PlateAlpha, EachFrameOfASequenceHasTheSingleFrameCommandsAlpha) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  struct Case {
    const char *name;
    std::vector<std::string> options;
    const char *channels; // of the frames whose plates have alpha
  };
  const Case cases[] = {
      {"OpenEXR, several frames at once", {"-o", "out.####.exr"}, "R, G, B, A"},
      {"PNG, supersampled, a scene",
       {"--scene", "plate.rws", "-o", "out.####.png", "--samples", "2"},
       "R, G, B, A"},
      {"TIFF, one frame at a time", {"-o", "out.####.tif", "--threads", "1"}, "R, G, B, A"},
      {"--alpha drop", {"-o", "out.####.png", "--alpha", "drop"}, "R, G, B"},
  };
  // Frame 2 has no alpha: its file has none either, as a single frame's would not.
  const std::vector<int> frames = {1, 2, 3};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir("radialwarp_frames_alpha_test");
    makePlates(dir, "plate.####.exr", 60, 40, frames, {1, 3});
    writeFile(dir.file("plate.rws"), "createNode file -n plate\n"
                                     "setAttr plate.fileTextureName \"plate.####.exr\"\n"
                                     "createNode radialWarp -n warp\n"
                                     "setAttr warp.first_order 0.3\n"
                                     "connectAttr warp.uvCoord plate.uvCoord\n"
                                     "connectAttr plate.outColor warp.color\n"
                                     "shade warp.outColor\n");
    std::vector<std::string> args = c.options;
    if (args.front() != "--scene")
      args.insert(args.begin(), {"--texture", "plate.####.exr", "--first-order", "0.3"});
    for (std::size_t i = 1; i < args.size(); ++i)
      if (args[i - 1] == "-o" || args[i - 1] == "--texture" || args[i - 1] == "--scene")
        args[i] = dir.file(args[i]);
    const std::string output = *(std::find(args.begin(), args.end(), "-o") + 1);
    std::vector<std::string> sequence = args;
    sequence.insert(sequence.end(), {"--frames", "1-3"});
    const Outcome o = render(dir, sequence);
    ASSERT_EQ(o.exit, 0) << o.err;
    for (const int f : frames) {
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_TRUE(sameAsSingleFrame(dir, args, f));
      EXPECT_EQ(channelsOf(dir, expand(output, f)), f == 2 ? "R, G, B" : c.channels);
    }
  }
}

// The texture has alpha in each case, and the option, the output format or the kind of render must
// keep it out of the file.
TEST(PlateAlpha, NoAlphaWhenDroppedInJpegOrInAnStMap) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  TemporaryFolder dir("radialwarp_alpha_none_test");
  // The second file is the same image without its alpha channel, for the comparison at the end.
  oiiotool(dir, {"--create", "32x32", "4", "--fill:color=1,1,1,1", "10x10+8+8", "-d", "uint8", "-o",
                 dir.file("element.png"), "--ch", "R,G,B", "-o", dir.file("opaque.png")});
  const std::string element = dir.file("element.png");
  struct Case {
    const char *name;
    std::vector<std::string> args;
  };
  // The output path has to come last in each list, as the loop reads it back with args.back().
  const Case cases[] = {
      {"--alpha drop", {"--texture", element, "--alpha", "drop", "-o", dir.file("drop.png")}},
      {"JPEG", {"--texture", element, "-o", dir.file("out.jpg")}},
      {"an ST map", {"--texture", element, "--fill-texture", "uv", "-o", dir.file("map.exr")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = render(dir, c.args);
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(channelsOf(dir, c.args.back()), "R, G, B");
  }
  // Dropped, the texture renders as its colour alone does.
  ASSERT_EQ(
      render(dir, {"--texture", dir.file("opaque.png"), "-o", dir.file("opaque_out.png")}).exit, 0);
  // Uses drop.png from the first case, so it must follow the loop. Dropping the alpha has to leave
  // the colour as it is, neither multiplied by the alpha nor filled differently.
  EXPECT_EQ(differences(dir, dir.file("drop.png"), dir.file("opaque_out.png")), "");
}

} // namespace

namespace {

/// A file's data and display windows as OpenImageIO reads them: "data X Y WxH display X Y WxH".
std::string windowsOf(const TemporaryFolder &dir, const std::string &file) {
  // oiiotool replaces the {TOP...} expressions with the values of the image it has just read, so
  // data and display windows come back in one line that can be compared as text.
  const Outcome o = runProgram(
      dir, {OIIOTOOL_COMMAND, file, "--echo",
            "data {TOP.x} {TOP.y} {TOP.width}x{TOP.height} display {TOP.full_x} {TOP.full_y} "
            "{TOP.full_width}x{TOP.full_height}"});
  // Keeps the first line alone. On failure the text cannot equal an expected window, and it shows
  // the reason.
  return o.exit == 0 ? o.out.substr(0, o.out.find('\n')) : "oiiotool failed: " + o.err;
}

TEST(PlateWindows, OverscanIsDataBeyondTheOutputsDisplayWindow) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // Each output's display window is the frame (uv 0 to 1) and its border the data window beyond
  // it; its pixels are those of the image as one (a float TIFF of the same render, which has no
  // windows), read back with the windows taken away.
  TemporaryFolder dir("radialwarp_output_windows_test");
  makePlates(dir, "plate.####.exr", 96, 64, {1, 2});
  writeFile(dir.file("plate.rws"), "createNode file -n plate\n"
                                   "setAttr plate.fileTextureName \"plate.0002.exr\"\n"
                                   "createNode radialWarp -n warp\n"
                                   "setAttr warp.first_order -0.3\n"
                                   "connectAttr warp.uvCoord plate.uvCoord\n"
                                   "connectAttr plate.outColor warp.color\n"
                                   "shade warp.outColor\n");
  const std::string plate = dir.file("plate.0002.exr");
  struct Case {
    const char *name;
    std::vector<std::string> args; // all but -o
    const char *output;            // the file the case writes, then the frame it holds
    const char *file;
    const char *windows;
    bool warns; // the border is not whole pixels
  };
  const Case cases[] = {
      {"the command, 0.1 of the frame each side of 100x60 (120x72)",
       {"--texture", plate, "--first-order", "-0.3", "--overscan", "0.1", "--size", "120x72"},
       "out.exr",
       "out.exr",
       "data -10 -6 120x72 display 0 0 100x60",
       false},
      {"a scene",
       {"--scene", dir.file("plate.rws"), "--overscan", "0.1", "--size", "120x72"},
       "out.exr",
       "out.exr",
       "data -10 -6 120x72 display 0 0 100x60",
       false},
      {"a frame of a sequence, at the plate's size",
       {"--texture", dir.file("plate.####.exr"), "--first-order", "-0.3", "--overscan", "0.25",
        "--frames", "1-2"},
       "out.####.exr",
       "out.0002.exr",
       "data -16 -11 96x64 display 0 0 64x42", // 16 and 10.67 pixels: the rows rounded
       true},
      {"a frame of a sequence, 10 and 6 pixels beyond the plate's frame",
       {"--texture", dir.file("plate.####.exr"), "--first-order", "-0.3", "--overscan", "10x6px",
        "--frames", "1-2"},
       "out.####.exr",
       "out.0002.exr",
       "data -10 -6 116x76 display 0 0 96x64",
       false},
      {"the command, 8 pixels each side of a given size",
       {"--texture", plate, "--first-order", "-0.3", "--overscan", "8px", "--size", "116x76"},
       "out.exr",
       "out.exr",
       "data -8 -8 116x76 display 0 0 100x60",
       false},
      {"no overscan: the image is the frame",
       {"--texture", plate, "--first-order", "-0.3", "--size", "50x30"},
       "out.exr",
       "out.exr",
       "data 0 0 50x30 display 0 0 50x30",
       false},
      // Borders of 2/3 and 7/3 pixels: the first would leave no frame, so there is none.
      {"a frame of at least one pixel",
       {"--texture", plate, "--overscan", "1", "--size", "2x7"},
       "out.exr",
       "out.exr",
       "data 0 -2 2x7 display 0 0 2x3",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--depth", "float", "-o", dir.file(c.output)});
    const Outcome o = render(dir, args);
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.err.find("display window is rounded") != std::string::npos, c.warns) << o.err;
    EXPECT_EQ(windowsOf(dir, dir.file(c.file)), c.windows);
    // The same render as one image: a float TIFF (of the frame the case's file holds).
    std::vector<std::string> whole;
    for (const std::string &a : c.args)
      if (a == "--frames")
        break;
      else
        whole.push_back(a == dir.file("plate.####.exr") ? plate : a);
    whole.insert(whole.end(), {"--depth", "float", "-o", dir.file("whole.tif")});
    ASSERT_EQ(render(dir, whole).exit, 0);
    const std::string size = windowsOf(dir, dir.file("whole.tif")).substr(9);
    const Outcome flat =
        runProgram(dir, {OIIOTOOL_COMMAND, dir.file(c.file), "--origin", "+0+0", "--fullsize",
                         size.substr(0, size.find(' ')) + "+0+0", "-o", dir.file("flat.exr")});
    ASSERT_EQ(flat.exit, 0) << flat.err;
    const Outcome same = runProgram(dir, {IDIFF_COMMAND, "-fail", "0", "-failpercent", "0",
                                          dir.file("flat.exr"), dir.file("whole.tif")});
    EXPECT_EQ(same.exit, 0) << same.out;
  }
}

} // namespace

TEST(PlateChannels, ALayerIsTakenByNameOnTheCommandInASceneAndInASequence) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // A render's passes, each a layer of one file (OpenEXR keeps the channels alphabetically), and
  // the diffuse pass alone as a plain RGBA file: the layer read must be that file.
  TemporaryFolder dir("radialwarp_layers_test");
  for (const int f : {1, 2}) {
    const std::string diffuse = f == 1 ? "1,0.5,0,0.25" : "0.5,0,0.25,0.75";
    const std::string frame = std::to_string(f);
    oiiotool(dir, {"--pattern",
                   "constant:color=0,0.25,1",
                   "16x12",
                   "3",
                   "--chnames",
                   "beauty.R,beauty.G,beauty.B",
                   "--pattern",
                   "constant:color=" + diffuse,
                   "16x12",
                   "4",
                   "--chnames",
                   "diffuse.R,diffuse.G,diffuse.B,diffuse.A",
                   "--chappend",
                   "-d",
                   "half",
                   "-o",
                   dir.file("passes." + frame + ".exr"),
                   "--pattern",
                   "constant:color=" + diffuse,
                   "16x12",
                   "4",
                   "-d",
                   "half",
                   "-o",
                   dir.file("diffuse." + frame + ".exr")});
  }
  writeFile(dir.file("plate.rws"), "createNode file -n plate\n"
                                   "setAttr plate.fileTextureName \"passes.1.exr\"\n"
                                   "setAttr plate.layer \"diffuse\"\n"
                                   "createNode radialWarp -n warp\n"
                                   "connectAttr warp.uvCoord plate.uvCoord\n"
                                   "connectAttr plate.outColor warp.color\n"
                                   "shade warp.outColor\n");
  const std::string passes = dir.file("passes.1.exr");
  ASSERT_EQ(
      render(dir, {"--texture", dir.file("diffuse.1.exr"), "-o", dir.file("expected.exr")}).exit,
      0);
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"--texture", passes, "--layer", "diffuse"}, {"--scene", dir.file("plate.rws")}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> all = args;
    all.insert(all.end(), {"-o", dir.file("out.exr")});
    const Outcome o = render(dir, all);
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(differences(dir, dir.file("out.exr"), dir.file("expected.exr")), "");
    EXPECT_EQ(channelsOf(dir, dir.file("out.exr")), "R, G, B, A");
  }
  const Outcome frames = render(dir, {"--texture", dir.file("passes.#.exr"), "--layer", "diffuse",
                                      "--frames", "1-2", "-o", dir.file("out.#.exr")});
  ASSERT_EQ(frames.exit, 0) << frames.err;
  for (const int f : {1, 2}) {
    const std::string frame = std::to_string(f);
    ASSERT_EQ(render(dir, {"--texture", dir.file("diffuse." + frame + ".exr"), "-o",
                           dir.file("expected." + frame + ".exr")})
                  .exit,
              0);
    EXPECT_EQ(
        differences(dir, dir.file("out." + frame + ".exr"), dir.file("expected." + frame + ".exr")),
        "")
        << "frame " << f;
  }
  // Without a layer, a file of layers only is refused in one line that lists them.
  const Outcome refused = render(dir, {"--texture", passes, "-o", dir.file("refused.exr")});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(refused.err, "radialwarp-render: --texture: " + passes +
                             ": has no R, G, B channels; its layers: beauty, diffuse (choose one "
                             "with --layer)\n");
  EXPECT_FALSE(fs::exists(dir.file("refused.exr")));
}

TEST(PlateWindows, AnElementCroppedToItsBoundingBoxStaysWhereItIsClearAroundIt) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // A CG element auto-cropped to its bounding box: 40x30 pixels of data at (70, 40) in a 192x108
  // frame. Warped, it must render as the same element made whole (oiiotool --croptofull: clear
  // around it); an RGB element as the whole one with an alpha of 1 where it has pixels.
  TemporaryFolder dir("radialwarp_bbox_test");
  oiiotool(dir, {"--pattern",
                 "checker:width=5:height=5:color1=0.8,0.6,0.4,1:color2=0.2,0.3,0.5,0.5",
                 "40x30",
                 "4",
                 "-d",
                 "half",
                 "--origin",
                 "+70+40",
                 "--fullsize",
                 "192x108+0+0",
                 "-o",
                 dir.file("box.1.exr"),
                 "-o",
                 dir.file("box.2.exr"),
                 "--croptofull",
                 "-o",
                 dir.file("whole.exr"),
                 dir.file("box.1.exr"),
                 "--ch",
                 "R,G,B",
                 "-o",
                 dir.file("box_rgb.exr"),
                 "--ch",
                 "R,G,B,A=1.0",
                 "--croptofull",
                 "-o",
                 dir.file("whole_rgb.exr")});
  ASSERT_EQ(windowsOf(dir, dir.file("box.1.exr")), "data 70 40 40x30 display 0 0 192x108");
  const auto sceneOf = [&](const std::string &name, const std::string &file) {
    writeFile(dir.file(name), "createNode file -n plate\n"
                              "setAttr plate.fileTextureName \"" +
                                  file +
                                  "\"\n"
                                  "createNode radialWarp -n warp\n"
                                  "setAttr warp.fillcolor 0.5 0.5 0.5\n"
                                  "connectAttr warp.uvCoord plate.uvCoord\n"
                                  "connectAttr plate.outColor warp.color\n"
                                  "shade warp.outColor\n");
    return dir.file(name);
  };
  struct Case {
    const char *what;
    std::vector<std::string> args; ///< but -o
    std::string output, expected;  ///< the file written, the whole element's texture
  };
  const std::vector<Case> cases = {
      {"the command",
       {"--texture", dir.file("box.1.exr"), "--fill", "0.5,0.5,0.5"},
       "out.exr",
       dir.file("whole.exr")},
      {"a scene", {"--scene", sceneOf("box.rws", "box.1.exr")}, "out.exr", dir.file("whole.exr")},
      {"a frame of a sequence",
       {"--texture", dir.file("box.#.exr"), "--fill", "0.5,0.5,0.5", "--frames", "1-2"},
       "out.#.exr",
       dir.file("whole.exr")},
      {"an RGB element: clear around it all the same",
       {"--texture", dir.file("box_rgb.exr"), "--fill", "0.5,0.5,0.5"},
       "out.exr",
       dir.file("whole_rgb.exr")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", dir.file(c.output)});
    const Outcome o = render(dir, args);
    ASSERT_EQ(o.exit, 0) << o.err;
    ASSERT_EQ(render(dir, {"--texture", c.expected, "--fill", "0.5,0.5,0.5", "-o",
                           dir.file("expected.exr")})
                  .exit,
              0);
    const std::string written = dir.file(expand(c.output, 2));
    EXPECT_EQ(differences(dir, written, dir.file("expected.exr")), "");
    EXPECT_EQ(channelsOf(dir, written), "R, G, B, A");
    EXPECT_EQ(windowsOf(dir, written), "data 0 0 192x108 display 0 0 192x108");
  }
}

/// The value iinfo -v gives for `attribute` of `path` ("" when it has none).
std::string attributeOf(const TemporaryFolder &dir, const std::string &path,
                        const std::string &attribute) {
  const Outcome o = runProgram(dir, {IINFO_COMMAND, "-v", path});
  for (const std::string &line : linesOf(o.out))
    if (const std::size_t at = line.find(attribute + ": "); at != std::string::npos)
      return line.substr(at + attribute.size() + 2);
  return "";
}

TEST(PlateDpx, TenBitPlatesKeepTheirCodesTransferAndFrameRateThroughTheCommandASceneAndASequence) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // 10-bit log scans as a grader hands them over (one frame in each byte order), written by
  // OpenImageIO. With work off and nearest lookups the output is the plate's own codes, in a
  // 10-bit DPX that carries its transfer characteristic and frame rate.
  TemporaryFolder dir("radialwarp_dpx_plates_test");
  for (const int f : {1, 2})
    oiiotool(dir,
             {"--pattern", "noise:type=uniform:min=0.1:max=0.9:seed=" + std::to_string(f), "24x16",
              "3", "-d", "uint10", "--attrib", "dpx:Transfer", "Logarithmic", "--attrib:type=float",
              "dpx:FrameRate", "24", "--attrib", "oiio:Endian", f == 1 ? "big" : "little", "-o",
              dir.file("scan." + std::to_string(f) + ".dpx")});
  struct Case {
    const char *what;
    std::vector<std::string> args; ///< but -o
    std::string output;
    int frame;
  };
  std::vector<Case> cases = {
      {"the command", {"--texture", dir.file("scan.1.dpx")}, "out.dpx", 1},
      {"a scene", {"--scene", asIsScene(dir, "plate.rws", "scan.1.dpx")}, "out.dpx", 1},
      {"a sequence", {"--texture", dir.file("scan.#.dpx"), "--frames", "1-2"}, "out.#.dpx", 2},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = renderAsIs(dir, c.args, {"-o", dir.file(c.output)});
    ASSERT_EQ(o.exit, 0) << o.err;
    const std::string written = dir.file(expand(c.output, c.frame));
    const std::string plate = dir.file("scan." + std::to_string(c.frame) + ".dpx");
    EXPECT_EQ(differences(dir, written, plate), "");
    EXPECT_EQ(attributeOf(dir, written, "oiio:BitsPerSample"), "10");
    EXPECT_EQ(attributeOf(dir, written, "dpx:Transfer"), "\"Logarithmic\"");
    EXPECT_EQ(attributeOf(dir, written, "dpx:FrameRate"), "24");
    EXPECT_EQ(attributeOf(dir, written, "dpx:Packing"), "\"Filled, method A\"");
  }
  // Warped into OpenEXR: the codes as linear values, the transfer and rate as attributes.
  const Outcome exr = render(dir, {"--texture", dir.file("scan.1.dpx"), "-o", dir.file("out.exr")});
  ASSERT_EQ(exr.exit, 0) << exr.err;
  EXPECT_EQ(attributeOf(dir, dir.file("out.exr"), "dpx:Transfer"), "\"Logarithmic\"");
  // A DPX cut short is refused in one line, and nothing is written.
  const std::string whole = readFile(dir.file("scan.1.dpx"));
  writeFile(dir.file("cut.dpx"), whole.substr(0, whole.size() - 100));
  const Outcome cut = render(dir, {"--texture", dir.file("cut.dpx"), "-o", dir.file("cut.exr")});
  EXPECT_EQ(cut.exit, 1);
  EXPECT_NE(cut.err.find(dir.file("cut.dpx") + ": truncated DPX file (24x16 pixels"),
            std::string::npos)
      << cut.err;
  EXPECT_FALSE(fs::exists(dir.file("cut.exr")));
}

TEST(RenderFrames, APlateOfAnotherSizeIsABadFrameNamedWithBothSizes) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // A 32x24 plate among 48x32 ones: refused, named with its size and the sequence's; with
  // --keep-going the others are written at the sequence's size (or --size's), it is not.
  TemporaryFolder dir("radialwarp_sizes_test");
  for (const int f : {1, 2, 3})
    oiiotool(dir, {"--pattern", "checker", f == 2 ? "32x24" : "48x32", "3", "-d", "half", "-o",
                   dir.file("plate." + std::to_string(f) + ".exr")});
  const std::string plates = dir.file("plate.#.exr"), outputs = dir.file("out.#.exr");
  const std::string line = "radialwarp-render: frame 2: --texture: " + dir.file("plate.2.exr") +
                           ": 32x24, not the 48x32 of the sequence's ";
  struct Case {
    const char *what;
    std::vector<std::string> more;
    const char *written; ///< the windows of frames 1 and 3, or null: none written
  };
  const Case cases[] = {
      {"no frame rendered", {}, nullptr},
      {"--keep-going", {"--keep-going"}, "data 0 0 48x32 display 0 0 48x32"},
      {"--keep-going with --size",
       {"--keep-going", "--size", "40x20"},
       "data 0 0 40x20 display 0 0 40x20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const int f : {1, 2, 3})
      fs::remove(expand(outputs, f));
    std::vector<std::string> args = {"--texture", plates, "--frames", "1-3", "-o", outputs};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome o = render(dir, args);
    EXPECT_EQ(o.exit, 1);
    EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(expand(outputs, 2)));
    for (const int f : {1, 3}) {
      EXPECT_EQ(fs::exists(expand(outputs, f)), c.written != nullptr) << f;
      if (c.written != nullptr) {
        EXPECT_EQ(windowsOf(dir, expand(outputs, f)), c.written) << f;
      }
    }
  }
}

namespace {

/// The text chunks of a PNG file: type, keyword and the bytes after it, in the file's order.
std::vector<std::vector<std::string>> pngTexts(const std::string &path) {
  const std::string png = readFile(path);
  std::vector<std::vector<std::string>> texts;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i)
      length = (length << 8) | static_cast<unsigned char>(png[at + static_cast<std::size_t>(i)]);
    const std::string type = png.substr(at + 4, 4), body = png.substr(at + 8, length);
    if (type == "tEXt" || type == "iTXt") {
      const std::size_t end = body.find('\0');
      texts.push_back({type, body.substr(0, end), body.substr(end + 1)});
    }
    at += 12 + length;
  }
  return texts;
}

} // namespace

TEST(PlateMetadata, TextIsWrittenAsEachFormatHoldsItAndCannotForgeTheRecords) {
  TemporaryFolder dir("radialwarp_metadata_test");
  const std::string plate = dir.file("plate.exr");
  {
    Imf::Header header(4, 4);
    header.insert("comments", Imf::StringAttribute(std::string("before\0after", 12)));
    header.insert("note", Imf::StringAttribute("one\nradialWarp:first_order: 42"));
    header.insert("city", Imf::StringAttribute("K\xc3\xb6ln"));
    header.insert("greek", Imf::StringAttribute("\xce\xb1\xce\xb2"));
    header.insert("radialWarp:old:work", Imf::StringAttribute("off"));
    std::vector<Imf::Rgba> pixels(16, Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f));
    Imf::RgbaOutputFile out(plate.c_str(), header, Imf::WRITE_RGB);
    out.setFrameBuffer(pixels.data(), 1, 4);
    out.writePixels(4);
  }
  // TIFF: the description whole, the other attributes as lines whose newlines are escaped.
  const Outcome tif = render(dir, {"--texture", plate, "-o", dir.file("out.tif"), "--stats"});
  ASSERT_EQ(tif.exit, 0) << tif.err;
  auto in = OIIO::ImageInput::open(dir.file("out.tif"));
  ASSERT_TRUE(in);
  const std::string description = in->spec().get_string_attribute("ImageDescription");
  in->close();
  EXPECT_EQ(description, "before\\0after\n"
                         "city: K\xc3\xb6ln\n"
                         "greek: \xce\xb1\xce\xb2\n"
                         "note: one\\nradialWarp:first_order: 42\n"
                         "radialWarp:first_order: 0.5\n"
                         "radialWarp:second_order: -0.45\n"
                         "radialWarp:work: on\n"
                         "radialWarp:inverse: off");
  // PNG: no NUL joins, Latin-1 in tEXt, what Latin-1 cannot hold in iTXt as UTF-8.
  const Outcome png = render(dir, {"--texture", plate, "-o", dir.file("out.png")});
  ASSERT_EQ(png.exit, 0) << png.err;
  const std::vector<std::vector<std::string>> texts = pngTexts(dir.file("out.png"));
  const std::vector<std::vector<std::string>> expected = {
      {"tEXt", "city", "K\xf6ln"},
      {"tEXt", "Description", "before\\0after"},
      {"iTXt", "greek", std::string(4, '\0') + "\xce\xb1\xce\xb2"},
      {"tEXt", "note", "one\nradialWarp:first_order: 42"},
      {"tEXt", "radialWarp:first_order", "0.5"},
      {"tEXt", "radialWarp:second_order", "-0.45"},
      {"tEXt", "radialWarp:work", "on"},
      {"tEXt", "radialWarp:inverse", "off"}};
  EXPECT_EQ(texts, expected);
  // And read back: the Latin-1 text is UTF-8 again, and a TIFF's records give way to new ones.
  const Outcome onward = render(dir, {"--texture", dir.file("out.png"), "-o",
                                      dir.file("onward.exr"), "--first-order", "0.25"});
  ASSERT_EQ(onward.exit, 0) << onward.err;
  const Outcome again = render(dir, {"--texture", dir.file("out.tif"), "-o", dir.file("again.tif"),
                                     "--first-order", "0.25"});
  ASSERT_EQ(again.exit, 0) << again.err;
  in = OIIO::ImageInput::open(dir.file("onward.exr"));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->spec().get_string_attribute("city"), "K\xc3\xb6ln");
  EXPECT_EQ(in->spec().get_string_attribute("radialWarp:first_order"), "0.25");
  in->close();
  in = OIIO::ImageInput::open(dir.file("again.tif"));
  ASSERT_TRUE(in);
  const std::string redone = in->spec().get_string_attribute("ImageDescription");
  std::vector<std::string> records;
  std::istringstream lines(redone);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("radialWarp:", 0) == 0)
      records.push_back(line);
  EXPECT_EQ(records, (std::vector<std::string>{"radialWarp:first_order: 0.25",
                                               "radialWarp:second_order: -0.45",
                                               "radialWarp:work: on", "radialWarp:inverse: off"}))
      << redone;
}

TEST(PlateWindows, WindowsPlateWritesEachOutputWithItsPlatesOwnWindows) {
  if (!haveTools())
    GTEST_SKIP() << "needs OpenImageIO's oiiotool, iinfo and idiff";
  // Bounding boxes that move from frame to frame in a frame that does not start at (0, 0), and an
  // overscanned plate: with --windows plate each output has its plate's windows, and with work
  // off and nearest lookups its pixels.
  TemporaryFolder dir("radialwarp_plate_windows_test");
  oiiotool(dir, {"--pattern",  "noise:seed=1", "40x30",    "4",
                 "-d",         "half",         "--origin", "+70+40",
                 "--fullsize", "192x108+10+5", "-o",       dir.file("box.1.exr"),
                 "--pattern",  "noise:seed=2", "24x50",    "4",
                 "-d",         "half",         "--origin", "+120+8",
                 "--fullsize", "192x108+10+5", "-o",       dir.file("box.2.exr"),
                 "--pattern",  "noise:seed=3", "661x441",  "3",
                 "-d",         "half",         "--origin", "-30-20",
                 "--fullsize", "600x400+0+0",  "-o",       dir.file("overscan.exr")});
  struct Case {
    const char *what;
    std::vector<std::string> args; ///< but -o
    std::string output, plate;     ///< the file a case writes (frame 2 of a sequence), its plate
  };
  const std::vector<Case> cases = {
      {"the command, a bounding box", {"--texture", dir.file("box.1.exr")}, "out.exr", "box.1.exr"},
      {"the command, overscan", {"--texture", dir.file("overscan.exr")}, "out.exr", "overscan.exr"},
      {"a scene", {"--scene", asIsScene(dir, "box.rws", "box.2.exr")}, "out.exr", "box.2.exr"},
      {"a sequence: each frame its own windows",
       {"--texture", dir.file("box.#.exr"), "--frames", "1-2"},
       "out.#.exr",
       "box.#.exr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = renderAsIs(dir, c.args, {"--windows", "plate", "-o", dir.file(c.output)});
    ASSERT_EQ(o.exit, 0) << o.err;
    for (const int f : {1, 2}) {
      if (f == 1 && c.output.find('#') == std::string::npos)
        continue;
      const std::string written = dir.file(expand(c.output, f));
      const std::string plate = dir.file(expand(c.plate, f));
      EXPECT_EQ(windowsOf(dir, written), windowsOf(dir, plate)) << f;
      EXPECT_EQ(differences(dir, written, plate), "") << f;
    }
  }
  const Outcome sized = render(dir, {"--texture", dir.file("box.1.exr"), "--windows", "plate",
                                     "--size", "64x64", "-o", dir.file("sized.exr")});
  EXPECT_EQ(sized.exit, 2);
  EXPECT_NE(sized.err.find("--windows: plate takes the image's size"), std::string::npos)
      << sized.err;
}
