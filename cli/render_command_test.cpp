// SPDX-License-Identifier: Apache-2.0
// Runs the built radialwarp-render (RADIALWARP_RENDER_COMMAND) as a separate process; the signal
// handlers it installs are checked in this one.

#include "cli/render_command.h"
#include "image/colour.h"
#include "imagefile/image_encoding.h"
#include "imagefile/output_file.h"
#include "imagefile/texture_file.h"
#include "radial/radial_model.h"
#include "render/shading_network.h"
#include "renderjob/render_options.h"
#include "testsupport/bound_socket.h"
#include "testsupport/crafted_bytes.h"
#include "testsupport/module_fixture.h"
#include "testsupport/temporary_folder.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"

#include <host/Attribute.h>
#include <host/NodeType.h>
#include <host/NodeTypeRegistry.h>

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The tests lay out inputs in a temporary folder, run the built program, and compare exit status,
// captured text and decoded pixels with values worked out here. Control goes from run or
// runOnTerminal through start, which spawns, to waitFor, which collects the status. Expected
// pixels come from testsupport::expectedImage on a WarpNetwork changed to match the options given,
// encoded by bytesOf and held against what readOutput decodes. The environment, current folder and
// signal actions belong to the whole test process, so a test that changes one puts it back before
// it ends.
extern char **environ;

namespace fs = std::filesystem;
using image::Image;
using image::Rgb;
using image::Texture;
using testsupport::imageTexture;
using testsupport::littleEndian;
using testsupport::pngChunk;
using testsupport::TextureNode;
using testsupport::WarpNetwork;
using textures::TextureFilter;

namespace {

using testsupport::readFile;
using testsupport::TemporaryFolder;
using testsupport::writeFile;

// The default program of start and run. Two tests also use it as a path: one wraps it in time(1),
// and one copies it elsewhere and takes radialWarp.so from its folder.
const std::string kCommand = RADIALWARP_RENDER_COMMAND;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Decides whether the memory test may also limit the address space. GCC announces its sanitizers
// with the macros above and Clang answers through __has_feature; that query sits in a nested #if
// because a preprocessor without it could not parse the call, even behind a defined() in the same
// condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

/// The arguments on one line, each in single quotes, for a case's trace.
std::string joined(const std::vector<std::string> &args) {
  // Text for SCOPED_TRACE, so that a failure inside a loop names its command line: {"-o", "a.png"}
  // becomes " '-o' 'a.png'". The quotes show where an argument with spaces begins and ends.
  std::string s;
  for (const std::string &a : args)
    s += " '" + a + "'";
  return s;
}

/// Starts the command with its standard output and error going to the given descriptors (and
/// its standard input from the file `input`, if given), and SIGINT, SIGTERM and SIGHUP at their
/// default actions whatever the test runner set.
pid_t start(const std::vector<std::string> &args, int out, int err,
            const std::string &program = kCommand, const std::string &input = {}) {
  // The program path doubles as argv[0]. The arguments are copied because posix_spawn takes
  // pointers to non-const characters, which the caller's const strings cannot give.
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> pointers;
  // The pointers are taken once argv has its final size: growing it later would move the strings,
  // and the short ones keep their characters inside the string object. The extra place is for the
  // null pointer that ends the list.
  pointers.reserve(argv.size() + 1);
  for (std::string &a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions run in the child, between the fork and the exec. The duplicates do not inherit
  // close-on-exec, so descriptors opened with O_CLOEXEC disappear from the program while its
  // copies at 1 and 2 stay open.
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  // With an empty path the child keeps this process's standard input.
  if (!input.empty())
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  // A signal that is ignored stays ignored across exec, so a runner started under nohup, for
  // example, would otherwise hand the command an ignored SIGHUP.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask is inherited as well; an empty one makes sure the command does not start with
  // these signals blocked.
  posix_spawnattr_setsigmask(&attributes, &none);
  // The two sets stored above have no effect unless their flags are raised here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, and on failure the content of
  // pid is not to be relied on, so the caller gets -1. Passing environ hands over the environment
  // as it is at this moment, which runOnTerminal uses to set the progress delay for one child.
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? pid : -1;
}

// Reaps the child and returns the raw status word, still to be taken apart with WIFEXITED and
// WEXITSTATUS. A wait interrupted by a signal is simply repeated.
int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

struct Outcome {
  int status = -1; ///< as from waitpid
  std::string out, err;

  // A normal exit with status 1 gives 1; death by a signal gives -1, so a crash cannot pass for
  // one of the command's own failure codes.
  int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

/// Runs the command to its end; its output goes through files in a folder of its own. `input`, if
/// given, is what it reads from standard input.
Outcome run(const std::vector<std::string> &args, const std::string &program = kCommand,
            const std::string *input = nullptr) {
  TemporaryFolder streams("radialwarp_command_test");
  const std::string outPath = streams.file("stdout"), errPath = streams.file("stderr");
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Outcome outcome;
  std::string inPath;
  if (input != nullptr) {
    inPath = streams.file("stdin");
    writeFile(inPath, *input);
  }
  const pid_t pid = start(args, out, err, program, inPath);
  close(out);
  close(err);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << program;
    return outcome;
  }
  outcome.status = waitFor(pid);
  outcome.out = readFile(outPath);
  outcome.err = readFile(errPath);
  return outcome;
}

/// The 8-bit sRGB codes of a rendered (linear) image, as the command writes them by default.
std::vector<unsigned char> bytesOf(const Image &image, bool srgb = true) {
  std::vector<unsigned char> bytes(image.rgb.size());
  std::transform(image.rgb.begin(), image.rgb.end(), bytes.begin(),
                 [srgb](float v) { return imagefile::toByte(imagefile::encodedValue(v, srgb)); });
  return bytes;
}

/// The samples of an image file the command wrote, read through OpenImageIO, checking that it
/// holds `channels` of `type`.
struct Output {
  // Both vectors hold width x height x 3 entries, row by row with the three channels of a pixel
  // side by side, so channel c of pixel (x, y) is at (y * width + x) * 3 + c. codes is filled when
  // readOutput is asked for UINT8.
  int width = 0, height = 0;
  std::vector<unsigned char> codes; ///< for 8-bit files
  std::vector<float> values;        ///< every file, as OpenImageIO converts them to float
};

::testing::AssertionResult readOutput(const std::string &path, Output &out,
                                      const OIIO::TypeDesc &type = OIIO::TypeDesc::UINT8) {
  // A failed open leaves no reader to ask, so its message comes from OpenImageIO's global error;
  // later failures are reported by the reader itself.
  auto in = OIIO::ImageInput::open(path);
  if (!in)
    return ::testing::AssertionFailure() << path << ": " << OIIO::geterror();
  const OIIO::ImageSpec &spec = in->spec();
  // The stored type has to be checked before reading: read_image converts to float whatever the
  // file holds, so a file of the wrong depth would otherwise go unnoticed.
  if (spec.nchannels != 3 || spec.format != type)
    return ::testing::AssertionFailure()
           << path << ": " << spec.nchannels << " channels of " << spec.format.c_str()
           << ", expected 3 of " << type.c_str();
  out.width = spec.width;
  out.height = spec.height;
  const std::size_t count = static_cast<std::size_t>(spec.width) * spec.height * 3;
  out.values.resize(count);
  // Reads subimage 0, mip level 0, channels 0 up to but not including 3. The reader's error flag
  // is checked as well as the return value.
  if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, out.values.data()) || in->has_error())
    return ::testing::AssertionFailure() << path << ": " << in->geterror();
  if (type == OIIO::TypeDesc::UINT8) {
    out.codes.resize(count);
    // Undoes OpenImageIO's division by 255. Rounding matters: 137 / 255 * 255 may come out
    // slightly below 137 in float, and truncation would turn it into 136.
    for (std::size_t i = 0; i < count; ++i)
      out.codes[i] = static_cast<unsigned char>(std::lround(out.values[i] * 255.0f));
  }
  return ::testing::AssertionSuccess();
}

/// Writes a float texture as the 8-bit sRGB PNG the command would write for it, and gives back
/// the texture the command reads from that file.
::testing::AssertionResult writeTexture(const std::string &path, const Texture &texture,
                                        Texture &asRead) {
  Image image;
  image.resize(texture.width(), texture.height());
  for (int y = 0; y < texture.height(); ++y)
    for (int x = 0; x < texture.width(); ++x)
      for (int c = 0; c < 3; ++c)
        image.at(x, y)[c] = texture.linearValue(x, y, c);
  imagefile::OutputSettings settings;
  std::vector<unsigned char> bytes;
  std::string error;
  if (!imagefile::encodeImage(image, settings, bytes, error) ||
      !imagefile::writeOutputFile(path, bytes.data(), bytes.size(), error) ||
      !imagefile::readTextureFile(path, image::TextureColorspace::Auto, asRead, error))
    return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

/// A valid PNG whose header claims width x height pixels (with a correct checksum).
std::string withHeaderSize(std::string png, std::uint32_t width, std::uint32_t height) {
  for (int k = 0; k < 4; ++k) {
    png[16 + k] = static_cast<char>(width >> (24 - 8 * k));
    png[20 + k] = static_cast<char>(height >> (24 - 8 * k));
  }
  const std::uint32_t crc =
      testsupport::pngCrc(reinterpret_cast<const unsigned char *>(png.data()) + 12, 17);
  for (int k = 0; k < 4; ++k)
    png[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  return png;
}

TEST(RenderCommand, TheNodesDefaultsThatTheToolsAssumeAreTheModules) {
  // The options' defaults, the help, the metadata recorded for an unset coefficient and the
  // inverse node all take radial::kNode*; here they are held against the module's attributes.
  ASSERT_TRUE(testsupport::moduleLoaded());
  const renderjob::RenderOptions defaults;
  const struct {
    const char *attribute;
    double constant, option;
  } cases[] = {{"first_order", radial::kNodeFirstOrder, defaults.firstOrder},
               {"second_order", radial::kNodeSecondOrder, defaults.secondOrder}};
  for (const char *type : {"radialWarp", "radialWarpInverse"})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(type) + "." + c.attribute);
      const host::NodeType *found = host::findNodeType(type);
      ASSERT_NE(found, nullptr);
      const host::Attribute *attribute = found->findAttribute(c.attribute);
      ASSERT_NE(attribute, nullptr);
      EXPECT_EQ(attribute->defaultValue.scalar, static_cast<float>(c.constant));
      EXPECT_EQ(c.option, c.constant);
    }
}

// Gives the output path and nothing else, so it pins the defaults: a 512x512 image, one sample per
// pixel, and silence on both streams.
TEST(RenderCommand, MainCommandRendersTheCheckerThroughTheDefaultNode) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::string out = dir.file("warped.png");
  const Outcome r = run({"-o", out});
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  // The image must be the sole entry, so a temporary file left behind by the writer would show up
  // here.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"warped.png"});
  Output image;
  ASSERT_TRUE(readOutput(out, image));
  ASSERT_EQ(image.width, 512);
  ASSERT_EQ(image.height, 512);
  // The default node: checker at the warped pair, black beyond the circle; sRGB-encoded.
  const Image expected = testsupport::expectedImage(WarpNetwork{}, 512, 512, 1);
  // Compared inside EXPECT_TRUE so that a mismatch does not make the test framework print two
  // vectors of 512 * 512 * 3 = 786432 bytes.
  EXPECT_TRUE(image.codes == bytesOf(expected));
}

// Pairs command-line options with the same settings made directly on a WarpNetwork, then compares
// the command's file with the image computed from that network, code for code.
TEST(RenderCommand, OptionsReachTheImage) {
  TemporaryFolder dir("radialwarp_command_test");
  // What the command reads back from its 8-bit sRGB files.
  Texture texture8, fill8;
  // The sizes 7x5 and 3x4 are different and not square, so taking the size from the wrong texture,
  // or swapping width and height, changes the result.
  ASSERT_TRUE(writeTexture(dir.file("texture.png"), testsupport::labelledTexture(7, 5), texture8));
  ASSERT_TRUE(writeTexture(dir.file("fill.png"), testsupport::labelledTexture(3, 4), fill8));

  struct Case {
    std::vector<std::string> args;
    WarpNetwork network;
    int width, height, samples;
    // add does not set these two; the cases that need them change cases.back() right after adding
    // themselves.
    double overscan = 0.0;
    bool data = false; ///< the output holds uv coordinates: written as they are, not sRGB
  };
  std::vector<Case> cases;
  // Starts from the node's defaults and lets change apply just what the options should alter. A
  // setting the command changes by accident therefore shows as a difference in the image.
  const auto add = [&](std::vector<std::string> args, int w, int h, int n, auto change) {
    WarpNetwork network;
    change(network);
    cases.push_back({std::move(args), network, w, h, n});
  };
  add({"--size", "40x24", "--first-order", "-0.8", "--second-order", "0.6", "--fill", "1,0,0.5"},
      40, 24, 1, [](WarpNetwork &n) {
        n.firstOrder = -0.8f;
        n.secondOrder = 0.6f;
        n.fill = Rgb{1.0f, 0.0f, 0.5f};
      });
  // Also covers the --name=value spelling, next to the two-argument form used above.
  add({"--size=33x17", "--work", "off"}, 33, 17, 1, [](WarpNetwork &n) { n.work = false; });
  // Without --size, the output takes the size of the texture file, 7x5.
  add({"--texture", dir.file("texture.png"), "--filter", "nearest"}, 7, 5, 1,
      [&](WarpNetwork &n) { n.texture = imageTexture(texture8, TextureFilter::Nearest); });
  add({"--texture", dir.file("texture.png"), "--size", "30x20"}, 30, 20, 1,
      [&](WarpNetwork &n) { n.texture = imageTexture(texture8, TextureFilter::Bilinear); });
  // Three samples per axis are part of the expected image; the thread count is not, since it must
  // not influence the pixels.
  add({"--size", "21x21", "--fill-texture", dir.file("fill.png"), "--samples", "3", "--threads",
       "1"},
      21, 21, 3,
      [&](WarpNetwork &n) { n.fillTexture = imageTexture(fill8, TextureFilter::Bilinear); });
  // "checker" here names the built-in texture, which a default TextureNode stands for. The nearest
  // filter belongs to the file texture, and --quiet and --threads must leave the image alone.
  add({"--size", "21x21", "--fill-texture", "checker", "--texture", dir.file("texture.png"),
       "--filter=nearest", "--threads", "5", "--quiet"},
      21, 21, 1, [&](WarpNetwork &n) {
        n.texture = imageTexture(texture8, TextureFilter::Nearest);
        n.fillTexture = TextureNode{};
      });
  add({"--texture", "uv", "--size", "25x19", "--overscan", "0.2"}, 25, 19, 1,
      [](WarpNetwork &n) { n.texture = testsupport::uvTexture(); });
  cases.back().overscan = 0.2;
  cases.back().data = true;
  add({"--inverse", "--texture", dir.file("texture.png"), "--size", "30x20", "--fill", "0,1,0"}, 30,
      20, 1, [&](WarpNetwork &n) {
        n.inverse = true;
        n.texture = imageTexture(texture8, TextureFilter::Bilinear);
        n.fill = Rgb{0.0f, 1.0f, 0.0f};
      });
  // Without --size and --texture, the fill texture's size; with --inverse too.
  add({"--fill-texture", dir.file("fill.png")}, 3, 4, 1,
      [&](WarpNetwork &n) { n.fillTexture = imageTexture(fill8, TextureFilter::Bilinear); });
  add({"--inverse", "--fill-texture", dir.file("fill.png")}, 3, 4, 1, [&](WarpNetwork &n) {
    n.inverse = true;
    n.fillTexture = imageTexture(fill8, TextureFilter::Bilinear);
  });
  // No image file is given, so the size falls back to 512x512. uv is just the fill here, with the
  // default checker as the main texture, and that too makes the output data that is written
  // without the sRGB curve.
  add({"--inverse", "--fill-texture", "uv", "--first-order", "1.5"}, 512, 512, 1,
      [](WarpNetwork &n) {
        n.inverse = true;
        n.firstOrder = 1.5f;
        n.fillTexture = testsupport::uvTexture();
      });
  cases.back().data = true;

  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    // The cases share one output name, so a run overwrites the result of the one before. The fatal
    // check on the exit code stops the test before an older file could be read as the new one.
    args.insert(args.end(), {"-o", dir.file("out.png")});
    SCOPED_TRACE(joined(args));
    const Outcome r = run(args);
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    Output image;
    ASSERT_TRUE(readOutput(dir.file("out.png"), image));
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    const Image expected =
        testsupport::expectedImage(c.network, c.width, c.height, c.samples, c.overscan);
    EXPECT_TRUE(image.codes == bytesOf(expected, !c.data));
  }
}

TEST(RenderCommand, NearestAtTheTexturesOwnSizeGivesBackEveryCode) {
  // Every 8-bit code in every channel, in an order that puts different codes side by side.
  TemporaryFolder dir("radialwarp_command_test");
  Image codes;
  codes.resize(32, 8);
  for (std::size_t i = 0; i < codes.rgb.size(); ++i)
    codes.rgb[i] = static_cast<float>((i * 97) % 256) / 255.0f;
  imagefile::OutputSettings linear; // the texture's codes, written as they are
  linear.colorspace = imagefile::OutputColorspace::Linear;
  linear.data = true;
  std::vector<unsigned char> bytes;
  std::string error;
  ASSERT_TRUE(imagefile::encodeImage(codes, linear, bytes, error)) << error;
  const std::string texture = dir.file("codes.png");
  ASSERT_TRUE(imagefile::writeOutputFile(texture, bytes.data(), bytes.size(), error)) << error;
  std::vector<unsigned char> original(codes.rgb.size());
  for (std::size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<unsigned char>((i * 97) % 256);
  // An untagged 8-bit PNG is sRGB: decoded to linear light and encoded back to its codes.
  for (const std::vector<std::string> &extra :
       {std::vector<std::string>{"--work", "off"},
        std::vector<std::string>{"--work", "off", "--samples", "1", "--threads", "3"},
        std::vector<std::string>{"--work", "off", "--texture-colorspace", "linear",
                                 "--output-colorspace", "linear"}}) {
    std::vector<std::string> args = {"--texture", texture, "--filter",
                                     "nearest",   "-o",    dir.file("out.png")};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(joined(args));
    const Outcome r = run(args);
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    Output image;
    ASSERT_TRUE(readOutput(dir.file("out.png"), image));
    EXPECT_TRUE(image.codes == original);
  }
}

TEST(RenderCommand, BilinearMixesInLinearLight) {
  // Two texels, black and white (8-bit sRGB), magnified to 4 pixels: pixel centres fall at a
  // quarter and three quarters between the texel centres, so the linear mix is 0.25 and 0.75 and
  // the file holds their sRGB codes (137, 225), not the mix of the codes (64, 191).
  TemporaryFolder dir("radialwarp_command_test");
  Image pair;
  pair.resize(2, 1);
  for (int c = 0; c < 3; ++c) {
    pair.at(0, 0)[c] = 0.0f;
    pair.at(1, 0)[c] = 1.0f;
  }
  imagefile::OutputSettings settings;
  std::vector<unsigned char> bytes;
  std::string error;
  ASSERT_TRUE(imagefile::encodeImage(pair, settings, bytes, error)) << error;
  const std::string texture = dir.file("pair.png");
  ASSERT_TRUE(imagefile::writeOutputFile(texture, bytes.data(), bytes.size(), error)) << error;
  const Outcome r =
      run({"--texture", texture, "--work", "off", "--size", "4x1", "-o", dir.file("out.png")});
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  Output image;
  ASSERT_TRUE(readOutput(dir.file("out.png"), image));
  const int expected[4] = {0, imagefile::toByte(image::linearToSrgb(0.25)),
                           imagefile::toByte(image::linearToSrgb(0.75)), 255};
  ASSERT_EQ(expected[1], 137);
  ASSERT_EQ(expected[2], 225);
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(image.codes[static_cast<std::size_t>(x) * 3 + c], expected[x]) << "pixel " << x;
  // Supersampling averages in linear light too: 2x2 samples per pixel at 1 pixel of output
  // average the two texels to 0.5.
  const Outcome averaged = run({"--texture", texture, "--work", "off", "--size", "1x1", "--samples",
                                "2", "--filter", "nearest", "-o", dir.file("one.png")});
  ASSERT_EQ(averaged.exitCode(), 0) << averaged.err;
  ASSERT_TRUE(readOutput(dir.file("one.png"), image));
  EXPECT_EQ(image.codes[0], imagefile::toByte(image::linearToSrgb(0.5)));
}

TEST(RenderCommand, WritesEachFormatAtItsDepthsAndColourSpaces) {
  TemporaryFolder dir("radialwarp_command_test");
  struct Case {
    const char *file;
    std::vector<std::string> args;
    OIIO::TypeDesc type;
    bool srgb;
  };
  const Case cases[] = {
      {"a.png", {}, OIIO::TypeDesc::UINT8, true},
      {"b.png", {"--depth", "16"}, OIIO::TypeDesc::UINT16, true},
      {"c.png", {"--output-colorspace", "linear"}, OIIO::TypeDesc::UINT8, false},
      {"a.exr", {}, OIIO::TypeDesc::HALF, false},
      {"b.exr", {"--depth", "float"}, OIIO::TypeDesc::FLOAT, false},
      {"c.exr", {"--depth=float", "--output-colorspace", "srgb"}, OIIO::TypeDesc::FLOAT, true},
      {"a.tif", {}, OIIO::TypeDesc::UINT16, true},
      {"b.tiff", {"--depth", "8"}, OIIO::TypeDesc::UINT8, true},
      {"c.TIF", {"--depth", "float"}, OIIO::TypeDesc::FLOAT, false},
      {"a.jpg", {}, OIIO::TypeDesc::UINT8, true},
      {"b.jpeg", {"--depth", "8"}, OIIO::TypeDesc::UINT8, true},
  };
  const int w = 48, h = 32;
  const Image expected = testsupport::expectedImage(WarpNetwork{}, w, h, 1);
  for (const Case &c : cases) {
    std::vector<std::string> args = {"--size", "48x32", "-o", dir.file(c.file)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(joined(args));
    const Outcome r = run(args);
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    Output image;
    ASSERT_TRUE(readOutput(dir.file(c.file), image, c.type));
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    const bool jpeg = std::string(c.file).find(".jp") != std::string::npos;
    double worst = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < image.values.size(); ++i) {
      const double error =
          std::abs(image.values[i] - imagefile::encodedValue(expected.rgb[i], c.srgb));
      worst = std::max(worst, error);
      sum += error;
    }
    // JPEG is lossy (and subsamples colour) at the checker's edges: its mean error is bounded;
    // a wrong colour encoding would be off by about 0.2 on average.
    if (jpeg)
      worst = sum / static_cast<double>(image.values.size());
    const double tolerance = jpeg                               ? 0.06
                             : c.type == OIIO::TypeDesc::UINT8  ? 0.5 / 255 + 1e-6
                             : c.type == OIIO::TypeDesc::UINT16 ? 0.5 / 65535 + 1e-7
                             : c.type == OIIO::TypeDesc::HALF   ? 1.0 / 2048
                                                                : 1e-7;
    EXPECT_LE(worst, tolerance);
  }
}

/// A 16x16 RGB file written by OpenImageIO in 16x16 tiles (TIFF, OpenEXR), as bytes.
std::string tiledFile(const TemporaryFolder &dir, const std::string &name) {
  // The picture is exactly one tile, so the file is valid and small. withTiffTiles and
  // withExrTiles then change just the tile size it claims, and the pixel size in the header stays
  // at 16x16.
  const std::string path = dir.file(name);
  OIIO::ImageSpec spec(16, 16, 3, OIIO::TypeDesc::HALF);
  // OpenEXR gets half floats and TIFF 16-bit integers.
  if (name.find(".tif") != std::string::npos)
    spec.set_format(OIIO::TypeDesc::UINT16);
  spec.tile_width = 16;
  spec.tile_height = 16;
  std::vector<float> pixels(std::size_t{16} * 16 * 3, 0.5f);
  auto out = OIIO::ImageOutput::create(path);
  // The result of close() is part of the check, since data may still be written at that point; the
  // bytes are read back after it.
  EXPECT_TRUE(out && out->open(path, spec) &&
              out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close());
  return readFile(path);
}

// Overwrites four bytes in place, lowest first, and keeps the length, so offsets stored elsewhere
// in the file stay valid: 65536 is written as 00 00 01 00. The caller must make sure that at + 4
// lies within the string.
void putLe32(std::string &bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

/// A little-endian TIFF whose TileWidth and TileLength entries say `side` (as LONGs).
std::string withTiffTiles(std::string tiff, std::uint32_t side) {
  const std::size_t ifd = littleEndian(tiff, 4, 4);
  const std::uint32_t entries = littleEndian(tiff, ifd, 2);
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t at = ifd + 2 + std::size_t{12} * e;
    const std::uint32_t tag = littleEndian(tiff, at, 2);
    if (tag == 322 || tag == 323) {
      tiff[at + 2] = 4; // LONG
      tiff[at + 3] = 0;
      putLe32(tiff, at + 4, 1);
      putLe32(tiff, at + 8, side);
    }
  }
  return tiff;
}

/// An OpenEXR file whose tile size attribute says side x side.
std::string withExrTiles(std::string exr, std::uint32_t side) {
  // The length is given because the literal contains null bytes, where a plain conversion would
  // stop: "tiles" and "tiledesc" with their terminators are 6 + 9 = 15 bytes.
  const std::string key("tiles\0tiledesc\0", 15);
  const std::size_t at = exr.find(key);
  EXPECT_NE(at, std::string::npos);
  // Behind the attribute's name and type come 4 bytes with the size of its value, and then the
  // tile's width and height as little-endian integers; hence the offsets 4 and 8.
  putLe32(exr, at + key.size() + 4, side);
  putLe32(exr, at + key.size() + 8, side);
  return exr;
}

/// An 8x8 file written by OpenImageIO (float RGBA for OpenEXR, 8-bit RGB for JPEG), as bytes.
std::string smallFile(const TemporaryFolder &dir, const std::string &name,
                      const char *compression = nullptr) {
  const std::string path = dir.file(name);
  const bool exr = name.find(".exr") != std::string::npos;
  OIIO::ImageSpec spec(8, 8, exr ? 4 : 3, exr ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
  if (compression != nullptr)
    spec.attribute("compression", compression);
  if (name.find("progressive") != std::string::npos)
    spec.attribute("jpeg:progressive", 1);
  std::vector<float> pixels(std::size_t{8} * 8 * 4, 0.5f);
  auto out = OIIO::ImageOutput::create(path);
  EXPECT_TRUE(out && out->open(path, spec) &&
              out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close());
  return readFile(path);
}

/// The OpenEXR file with its data and display windows made `w` x `h` pixels: its few blocks of
/// pixels cannot hold them.
std::string withExrWindows(std::string exr, std::uint32_t w, std::uint32_t h) {
  for (const std::string &key :
       {std::string("dataWindow\0box2i\0", 17), std::string("displayWindow\0box2i\0", 20)}) {
    const std::size_t at = exr.find(key);
    EXPECT_NE(at, std::string::npos);
    putLe32(exr, at + key.size() + 12, w - 1);
    putLe32(exr, at + key.size() + 16, h - 1);
  }
  return exr;
}

/// The JPEG file with its frame header saying `side` x `side` pixels.
std::string withJpegSide(std::string jpeg, std::uint16_t side) {
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xC0 || marker == 0xC2) {
      for (const std::size_t field : {at + 5, at + 7}) {
        jpeg[field] = static_cast<char>(side >> 8);
        jpeg[field + 1] = static_cast<char>(side & 0xFF);
      }
      return jpeg;
    }
    at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) +
          static_cast<unsigned char>(jpeg[at + 3]);
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

/// A little-endian TIFF of `side` x `side` 8-bit RGB pixels in one deflated strip of 10 bytes.
std::string tinyTiff(std::uint32_t side) {
  std::string tiff("II*\0", 4);
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      tiff += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(18, 4);
  tiff += std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01\x00", 10);
  const std::uint32_t entries[][3] = {{256, 4, side}, {257, 4, side}, {258, 3, 8},
                                      {259, 3, 8},    {262, 3, 2},    {273, 4, 8},
                                      {277, 3, 3},    {278, 4, side}, {279, 4, 10}};
  put(9, 2);
  for (const auto &e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(1, 4);
    put(e[2], 4);
  }
  put(0, 4);
  return tiff;
}

TEST(RenderCommand, TexturesWhoseHeadersAskForTooMuchAreRefusedCheaply) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::string tif = tiledFile(dir, "tiled.tif"), exr = tiledFile(dir, "tiled.exr");
  // 16384x16384 RGBA, 16 bits, interlaced, with one IDAT of a few bytes.
  const std::string ihdr("\x00\x00\x40\x00\x00\x00\x40\x00\x10\x06\x00\x00\x01", 13);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
                          pngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
                          pngChunk("IEND", "");
  struct Case {
    std::string name, bytes, message;
  };
  const Case cases[] = {
      {"tile65536.tif", withTiffTiles(tif, 65536),
       "decoding its 16x16 pixels in tiles of 65536x65536"},
      {"tile262144.tif", withTiffTiles(tif, 262144),
       "decoding its 16x16 pixels in tiles of 262144x262144"},
      {"tile16384.exr", withExrTiles(exr, 16384),
       "decoding its 16x16 pixels in tiles of 16384x16384"},
      {"tile262144.exr", withExrTiles(exr, 262144),
       "decoding its 16x16 pixels in tiles of 262144x262144"},
      {"interlaced.png", png, "truncated PNG file (9 bytes of image data cannot hold 16384x16384"},
      // A few hundred bytes that declare gigabytes of pixels, which no compression packs so.
      {"tiny-zip.exr", withExrWindows(smallFile(dir, "zip.exr", "zip"), 32768, 8192),
       "truncated OpenEXR file (its 32768x8192 pixels take at least 4170351 bytes, the file has "},
      {"tiny-dwab.exr", withExrWindows(smallFile(dir, "dwab.exr", "dwab"), 32768, 8192),
       "truncated OpenEXR file (its 32768x8192 pixels take at least"},
      {"tiny.tif", tinyTiff(16384),
       "truncated TIFF file (10 bytes of image data cannot hold 16384x16384 pixels)"},
      {"tiny.jpg", withJpegSide(smallFile(dir, "small.jpg"), 16384),
       "truncated JPEG file (its 16384x16384 pixels take at least 1572864 bytes, the file has "},
      {"tiny-progressive.jpg", withJpegSide(smallFile(dir, "progressive.jpg"), 16384),
       "truncated JPEG file (its 16384x16384 pixels take at least 786432 bytes, the file has "},
  };
  // What the command's refusal costs, counted by time(1): its peak memory, and the pages it
  // touched in all (its minor page faults), which count the work of decoding where memory is
  // used again: decoding what such a header declares writes at least its pixels, hundreds of
  // thousands of pages. A process started straight from this one counts this one's memory as its
  // own until it runs the command. The pages are counted beside those of the command refusing a
  // file that is no image (its start-up, which the sanitizers' runtimes make larger). The memory
  // counts only the pages touched, so the command also runs in a bounded address space (1 GiB,
  // and room for each processor's thread stacks and heap): an allocation from the header that is
  // never touched fails there. The sanitizers reserve terabytes of shadow memory and touch what
  // they allocate: their builds have time(1) alone.
  ASSERT_EQ(access("/usr/bin/time", X_OK), 0)
      << "needs /usr/bin/time: install the Debian package time (tools/install-deps.sh)";
  const std::string peak = dir.file("peak");
  const std::uint64_t addressSpaceKiB =
      (std::uint64_t{1} << 20) + std::uint64_t{128 << 10} * std::thread::hardware_concurrency();
  struct Cost {
    Outcome outcome;
    long peakKiB = -1, pages = -1;
  };
  const auto refuse = [&](const std::string &name, const std::string &bytes) {
    writeFile(dir.file(name), bytes);
    std::vector<std::string> args = {"--texture", dir.file(name), "-o", dir.file("out.png")};
    args.insert(args.begin(), {"-o", peak, "-f", "%M %R", kCommand});
    std::string program = "/usr/bin/time";
    if (!kSanitized) {
      args.insert(args.begin(),
                  {"-c", "ulimit -v " + std::to_string(addressSpaceKiB) + " && exec \"$0\" \"$@\"",
                   program});
      program = "/bin/sh";
    }
    Cost cost;
    cost.outcome = run(args, program);
    // time(1) reports a failing command's status on a line of its own before the figures.
    const std::string report = readFile(peak);
    const std::size_t lastLine = report.find_last_of('\n', report.size() - 2);
    std::istringstream figures(report.substr(lastLine == std::string::npos ? 0 : lastLine + 1));
    EXPECT_TRUE(figures >> cost.peakKiB >> cost.pages) << report;
    return cost;
  };
  const Cost startUp = refuse("plain.png", "plain text, no image\n");
  ASSERT_EQ(startUp.outcome.exitCode(), 1) << startUp.outcome.err;
  ASSERT_GT(startUp.pages, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Cost cost = refuse(c.name, c.bytes);
    const Outcome &r = cost.outcome;
    EXPECT_EQ(r.exitCode(), 1);
    const std::string prefix =
        "radialwarp-render: --texture: " + dir.file(c.name) + ": " + c.message;
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_LT(cost.peakKiB, 100 * 1024) << "peak memory in KiB";
    EXPECT_LT(cost.pages - startUp.pages, 100 * 256)
        << "pages touched: " << cost.pages << ", " << startUp.pages << " refusing no image";
    EXPECT_FALSE(fs::exists(dir.file("out.png")));
  }
}

TEST(RenderCommand, BadInputFailsWithOneLineAndLeavesEveryFileAlone) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::string out = dir.file("out.png");
  const std::string old = "an older output, not even a PNG";
  writeFile(out, old);
  std::string error;
  Texture unused;
  ASSERT_TRUE(writeTexture(dir.file("good.png"), testsupport::labelledTexture(4, 4), unused));
  const std::string good = readFile(dir.file("good.png"));
  writeFile(dir.file("text.png"), "this is not a PNG file\n");
  writeFile(dir.file("truncated.png"), good.substr(0, good.size() / 2));
  writeFile(dir.file("huge.png"), withHeaderSize(good, 40000, 40000));
  fs::create_directory(dir.path() / "folder");
  fs::create_directory(dir.path() / "folder.png");
  const std::string missing = dir.file("missing.png");
  const std::string socketPath = dir.file("socket.png");
  const testsupport::BoundSocket bound(socketPath);

  struct Case {
    std::vector<std::string> args; ///< "-o out.png" is added unless an output is given
    int exit;
    std::string message; ///< the whole line after "radialwarp-render: " starts with this
  };
  const std::string text = dir.file("text.png");
  std::vector<Case> cases = {
      // The parser's errors are render_options_test.cpp's; these show them reach standard error
      // as one line with exit status 2, and the command's own check of an output without an
      // extension.
      {{}, 2, "nothing to do: give the output image with -o FILE (see --help)"},
      {{"--first_order", "0.3"}, 2, "--first_order: unknown option (did you mean --first-order?)"},
      {{"-o", dir.file("out")},
       2,
       "--output: " + dir.file("out") + ": unknown image format (no extension)"},
      {{"--texture", missing}, 1, "--texture: " + missing + ": cannot open: No such file"},
      {{"--texture", text}, 1, "--texture: " + text + ": cannot read as an image"},
      {{"--texture", dir.file("truncated.png")},
       1,
       "--texture: " + dir.file("truncated.png") + ": truncated PNG file"},
      {{"--texture", dir.file("huge.png")},
       1,
       "--texture: " + dir.file("huge.png") + ": image is 40000x40000 pixels, over the limit"},
      {{"--texture", dir.file("folder")},
       1,
       "--texture: " + dir.file("folder") + ": is a directory"},
      {{"--fill-texture", missing}, 1, "--fill-texture: " + missing + ": cannot open"},
      {{"-o", dir.file("nowhere/out.png")},
       1,
       "--output: " + dir.file("nowhere/out.png") + ": folder \"" + dir.file("nowhere") +
           "\" does not exist"},
      {{"-o", dir.file("text.png/out.png")},
       1,
       "--output: " + dir.file("text.png/out.png") + ": \"" + text + "\" is not a folder"},
      {{"-o", dir.file("folder.png")},
       1,
       "--output: " + dir.file("folder.png") + ": is a directory"},
      {{"-o", socketPath}, 1, "--output: " + socketPath + ": is a socket; refusing to write"},
      {{"-o", "/proc/radialwarp-out.png"},
       1,
       "--output: /proc/radialwarp-out.png: cannot write into folder \"/proc\": its file system "
       "creates no new files"},
      {{"-o", dir.file("folder")},
       2,
       "--output: " + dir.file("folder") + ": is a directory, not a file name"},
      {{"--module", missing}, 1, "--module: " + missing + ": no such file"},
      {{"--module", text}, 1, "--module: " + text + ": not a loadable module"},
      {{"--module", RADIALWARP_FIXTURE_NO_VERSION},
       1,
       std::string("--module: ") + RADIALWARP_FIXTURE_NO_VERSION + ": not a host module"},
      {{"--module", RADIALWARP_FIXTURE_FAILING_INIT},
       1,
       std::string("--module: ") + RADIALWARP_FIXTURE_FAILING_INIT + ": initializePlugin"},
  };
  if (geteuid() != 0) {
    // Permissions do not hold back root; /proc above is refused to everyone.
    fs::create_directory(dir.path() / "readonly");
    fs::permissions(dir.path() / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({{"-o", dir.file("readonly/out.png")},
                     1,
                     "--output: " + dir.file("readonly/out.png") + ": cannot write into folder"});
  }

  const std::vector<std::string> before = dir.entries();
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    const bool hasOutput = std::find(args.begin(), args.end(), "-o") != args.end() ||
                           c.message.rfind("nothing to do", 0) == 0;
    if (!hasOutput)
      args.insert(args.end(), {"-o", out});
    SCOPED_TRACE(joined(args));
    const Outcome r = run(args);
    EXPECT_EQ(r.exitCode(), c.exit) << r.err;
    const std::string prefix = "radialwarp-render: " + c.message;
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(readFile(out), old);
  }
}

TEST(RenderCommand, ControlCharactersOfANameAreEscapedInItsOneLine) {
  // Every message goes through one reporter, the preview server's start and a sequence's frames
  // too: a newline or a raw byte in a file's name is written as its escape.
  TemporaryFolder dir("radialwarp_command_test");
  const std::string newline = dir.file("a\nb.png"), raw = dir.file("bad\001name.png");
  const std::string newlineShown = dir.file("a\\nb.png"), rawShown = dir.file("bad\\x01name.png");
  const struct {
    std::vector<std::string> args;
    std::string message; ///< the line after "radialwarp-render: " starts with this
  } cases[] = {
      {{"--texture", raw, "-o", dir.file("out.png")}, "--texture: " + rawShown + ": cannot open"},
      {{"--texture", newline, "-o", dir.file("out.png")},
       "--texture: " + newlineShown + ": cannot open"},
      {{"--serve", "--port", "0", "--texture", newline},
       "--texture: " + newlineShown + ": cannot open"},
      {{"--serve", "--port", "0", "--texture", raw}, "--texture: " + rawShown + ": cannot open"},
      {{"--frames", "1", "--texture", raw, "-o", dir.file("out.#.png")},
       "--texture: " + rawShown + ": cannot open"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode(), 1) << r.err;
    const std::string prefix = "radialwarp-render: " + c.message;
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(RenderCommand, AnOutputThatIsOneOfTheInputsIsAUsageErrorAndNothingIsWritten) {
  TemporaryFolder dir("radialwarp_command_test");
  Texture unused;
  ASSERT_TRUE(writeTexture(dir.file("single.png"), testsupport::labelledTexture(4, 4), unused));
  const std::string plate = readFile(dir.file("single.png"));
  // Plates of a sequence: p.0.png and p.10.png (frames 0 and 10); m.0.png alone (m.10.png, which
  // frame 0's output of m.1#.png would be, is missing: a frame the sequence would skip).
  for (const char *name : {"p.0.png", "p.10.png", "q.1.png", "q.2.png", "m.0.png"})
    writeFile(dir.file(name), plate);
  fs::create_symlink(dir.file("single.png"), dir.file("link.png"));
  fs::create_hard_link(dir.file("single.png"), dir.file("hard.png"));
  fs::create_directory(dir.path() / "sub");
  writeFile(dir.file("sub/scene.rws"), "createNode file -n plate\n"
                                       "setAttr plate.fileTextureName \"../single.png\"\n"
                                       "createNode radialWarp -n warp\n"
                                       "connectAttr warp.uvCoord plate.uvCoord\n"
                                       "connectAttr plate.outColor warp.color\n"
                                       "shade warp.outColor\n");
  const std::string single = dir.file("single.png");
  struct Case {
    std::vector<std::string> args;
    std::string message; ///< the line after "radialwarp-render: --output: "
  };
  const std::vector<Case> cases = {
      {{"--texture", single, "-o", single},
       single + " is the same file as --texture " + single + ", an input of this render"},
      // Through another spelling, a symbolic link and a hard link.
      {{"--texture", single, "-o", dir.file("sub/../single.png")},
       dir.file("sub/../single.png") + " is the same file as --texture " + single},
      {{"--texture", dir.file("link.png"), "-o", single},
       single + " is the same file as --texture " + dir.file("link.png")},
      {{"--texture", single, "-o", dir.file("hard.png")},
       dir.file("hard.png") + " is the same file as --texture " + single},
      {{"--fill-texture", single, "-o", dir.file("link.png")},
       dir.file("link.png") + " is the same file as --fill-texture " + single},
      {{"--scene", dir.file("sub/scene.rws"), "-o", single},
       single + " is the same file as " + dir.file("sub/scene.rws") + ":2 " +
           dir.file("sub/../single.png")},
      // Sequences: the same pattern, and patterns that differ but meet at another frame.
      {{"--texture", dir.file("q.#.png"), "--frames", "1-2", "-o", dir.file("q.#.png")},
       dir.file("q.1.png") + " (frame 1) is the same file as --texture " + dir.file("q.1.png") +
           " (frame 1)"},
      {{"--texture", dir.file("p.#.png"), "--frames", "0,10", "-o", dir.file("p.1#.png")},
       dir.file("p.10.png") + " (frame 0) is the same file as --texture " + dir.file("p.10.png") +
           " (frame 10)"},
      {{"--texture", dir.file("m.#.png"), "--frames", "0,10", "--keep-going", "-o",
        dir.file("m.1#.png")},
       dir.file("m.10.png") + " (frame 0) is the same file as --texture " + dir.file("m.10.png") +
           " (frame 10)"},
      {{"--texture", "checker", "--fill-texture", dir.file("p.%d.png"), "--frames", "0,10", "-o",
        dir.file("p.1%d.png")},
       dir.file("p.10.png") + " (frame 0) is the same file as --fill-texture " +
           dir.file("p.10.png") + " (frame 10)"},
  };
  const std::vector<std::string> before = dir.entries();
  for (const Case &c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode(), 2) << r.err;
    const std::string prefix = "radialwarp-render: --output: " + c.message;
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.entries(), before);
    for (const char *name : {"single.png", "p.0.png", "p.10.png", "q.1.png", "q.2.png", "m.0.png"})
      EXPECT_EQ(readFile(dir.file(name)), plate) << name;
  }
  // Patterns that never meet are a sequence as any other.
  const Outcome r =
      run({"--texture", dir.file("p.#.png"), "--frames", "0,10", "-o", dir.file("p.2#.png")});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("p.20.png")) && fs::exists(dir.file("p.210.png")));
}

// Renders the same small image to different kinds of destination and compares the bytes with a
// reference file, which relies on equal options giving byte-identical PNG files.
TEST(RenderCommand, OutputFollowsSymlinksKeepsModesAndWritesIntoSpecialFiles) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::vector<std::string> render = {"--size", "16x8"};
  const auto renderTo = [&](const std::string &out) {
    std::vector<std::string> args = render;
    args.insert(args.end(), {"-o", out});
    return run(args);
  };
  const std::string reference = dir.file("reference.png");
  ASSERT_EQ(renderTo(reference).exitCode(), 0);
  const std::string image = readFile(reference);
  ASSERT_FALSE(image.empty());

  // A symlink: its target is replaced, the link stays.
  fs::create_directory(dir.path() / "images");
  writeFile(dir.file("images/target.png"), "old");
  // A relative link target is resolved from the link's own folder, so this points to
  // images/target.png inside the temporary folder.
  fs::create_symlink("images/target.png", dir.file("link.png"));
  Outcome r = renderTo(dir.file("link.png"));
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
  EXPECT_EQ(readFile(dir.file("images/target.png")), image);

  // A private output stays private.
  writeFile(dir.file("private.png"), "old");
  fs::permissions(dir.file("private.png"), fs::perms::owner_read | fs::perms::owner_write);
  r = renderTo(dir.file("private.png"));
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  // The permissions must be those set before the run, and not what a newly created file would get
  // from the umask.
  EXPECT_EQ(fs::status(dir.file("private.png")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readFile(dir.file("private.png")), image);

  // A FIFO is written into and stays a FIFO; /dev/null stays the device.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::string fromFifo;
  // Opening a FIFO for writing waits until someone opens it for reading, so the reader has to run
  // in parallel with the command. It finishes when the command closes its end.
  std::thread reader([&] { fromFifo = readFile(dir.file("fifo")); });
  r = renderTo(dir.file("fifo"));
  // Joined before fromFifo is looked at, because the thread writes to it.
  reader.join();
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(fromFifo, image);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.file("fifo"))));
  r = renderTo("/dev/null");
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));

  // /dev/stdout goes to the command's standard output.
  r = renderTo("/dev/stdout");
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.out, image);

  // Nothing else was made on the way.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "images", "link.png", "private.png",
                                                     "reference.png"}));
}

// Rebuilds the install layout, bin next to lib/radialwarp/plug-ins, around a copy of the program,
// so the search starts from the copy's location and cannot find the module in the build folder.
TEST(RenderCommand, LoadsTheModuleBesideItElseWhereTheInstallPutsIt) {
  TemporaryFolder dir("radialwarp_command_test");
  fs::create_directories(dir.file("bin"));
  fs::create_directories(dir.file("lib/radialwarp/plug-ins"));
  const std::string program = dir.file("bin/radialwarp-render");
  fs::copy_file(kCommand, program);
  const std::string beside = dir.file("bin/radialWarp.so");
  const std::string installed = dir.file("lib/radialwarp/plug-ins/radialWarp.so");
  const std::vector<std::string> args = {"-o", dir.file("out.png"), "--size", "8x8"};

  Outcome r = run(args, program);
  EXPECT_EQ(r.exitCode(), 1);
  // With neither place filled, the message has to name both paths it tried and the option that
  // gets around the search.
  EXPECT_EQ(r.err, "radialwarp-render: --module: no module " + beside +
                       " beside this program, nor " + installed +
                       " where the install puts it; give the module with --module PATH\n");
  EXPECT_FALSE(fs::exists(dir.file("out.png")));

  fs::copy_file(fs::path(kCommand).parent_path() / "radialWarp.so", installed);
  r = run(args, program);
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("out.png")));

  // The one beside the program comes first, even when it cannot be loaded.
  writeFile(beside, "not a module");
  r = run(args, program);
  EXPECT_EQ(r.exitCode(), 1);
  const std::string refused = "radialwarp-render: --module: " + beside + ": not a loadable module";
  EXPECT_EQ(r.err.compare(0, refused.size(), refused), 0) << r.err;
}

/// Whether `text` has the form of `pattern`, where '#' stands for one or more digits and '_' for
/// exactly one, and every other character for itself.
bool matches(const std::string &text, const std::string &pattern) {
  // Walks the pattern with t as the position in text. '#' takes as many digits as it can and gives
  // none back, so a pattern must not put a digit or '_' straight after it. "#.___ s" fits "12.345
  // s" but not "12.34 s".
  std::size_t t = 0;
  for (const char p : pattern) {
    const auto digit = [&] { return t < text.size() && text[t] >= '0' && text[t] <= '9'; };
    if (p == '#' || p == '_') {
      if (!digit())
        return false;
      ++t;
      while (p == '#' && digit())
        ++t;
    } else if (t < text.size() && text[t] == p) {
      ++t;
    } else {
      return false;
    }
  }
  // Leftover text is a mismatch: the pattern has to cover the whole string.
  return t == text.size();
}

TEST(RenderCommand, StatsReportTheRender) {
  TemporaryFolder dir("radialwarp_command_test");
  for (const char *quiet : {"--stats", "--quiet"}) {
    const Outcome r =
        run({"--stats", quiet, "--size", "64x32", "--samples", "2", "-o", dir.file("out.png")});
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    const std::size_t timed = r.err.find("metadata: ");
    EXPECT_TRUE(matches(r.err.substr(0, timed),
                        "render: #.___ s, 8192 samples, # samples/s; shading #.___ s on # "
                        "workers\n"
                        "encode: #.___ s, #.___ s of it on the render's workers; #.___ s after "
                        "the last tile\n"
                        "write: #.___ s, PNG, depth 8, sRGB - Texture, # bytes\n"
                        "colour: output Linear Rec.709 (sRGB) to sRGB - Texture, exact sRGB "
                        "curve\n"))
        << r.err;
    const std::size_t process = r.err.find("process: ");
    EXPECT_EQ(r.err.substr(timed == std::string::npos ? r.err.size() : timed,
                           process == std::string::npos ? std::string::npos : process - timed),
              "metadata: radialWarp:first_order, radialWarp:second_order, radialWarp:work, "
              "radialWarp:inverse (the text as PNG text chunks)\n");
    // What a farm sizes its tasks by: processor time and peak memory.
    EXPECT_TRUE(matches(r.err.substr(process == std::string::npos ? r.err.size() : process),
                        "process: CPU #.__ s, peak memory #._ MiB\n"))
        << r.err;
  }
}

TEST(RenderCommand, FilesCompressedOnTheWorkersAreTheSameOnOneWorkerAndOnMany) {
  // 1024x1100 pixels: two bands of rendered floats, each compressed in parts on the workers
  // (OpenEXR chunks of 16 rows, PNG strips of 256 rows) before it is written.
  TemporaryFolder dir("radialwarp_command_test");
  for (const char *name : {"out.png", "out.exr"}) {
    std::string first;
    for (const char *threads : {"1", "6"}) {
      const std::string path = dir.file(std::string(threads) + name);
      const Outcome r = run({"--size", "1024x1100", "--first-order", "0.4", "--texture", "uv",
                             "--threads", threads, "--quiet", "-o", path});
      ASSERT_EQ(r.exitCode(), 0) << r.err;
      const std::string bytes = readFile(path);
      ASSERT_FALSE(bytes.empty());
      if (first.empty())
        first = bytes;
      else
        EXPECT_TRUE(bytes == first) << name << ": other bytes on " << threads << " threads";
    }
  }
}

TEST(RenderCommand, InstallsTheTemporaryFileCleanupForTerminatingSignals) {
  // The handlers are imagefile/output_file.h's, which output_file_test.cpp signals while probe and
  // temporary files exist; here the command, run in this process, must have installed them by
  // the time it writes.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  // Holds the runner's own actions until the end of the test, since the command runs inside this
  // process and changes them.
  struct sigaction saved[3]{};
  for (int i = 0; i < 3; ++i) {
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    sigemptyset(&fresh.sa_mask);
    // Starting from the default action gives the check below its meaning: a different handler
    // afterwards can only have come from the command's run.
    ASSERT_EQ(sigaction(signals[i], &fresh, &saved[i]), 0);
  }
  TemporaryFolder dir("radialwarp_command_test");
  const int status = cli::runRenderCommand(
      {"--size", "4x4", "--module", RADIALWARP_MODULE_PATH, "--quiet", "-o", dir.file("out.png")});
  EXPECT_EQ(status, 0);
  for (int i = 0; i < 3; ++i) {
    struct sigaction now {};
    // One call does two things: it puts the runner's action back and fetches the one the command
    // left. The handler checks below do not abort the test, so the remaining signals are restored
    // even if one of them fails.
    ASSERT_EQ(sigaction(signals[i], &saved[i], &now), 0);
    EXPECT_NE(now.sa_handler, SIG_DFL) << strsignal(signals[i]);
    EXPECT_NE(now.sa_handler, SIG_IGN) << strsignal(signals[i]);
  }
}

/// Runs the command with standard error on a pseudo-terminal and the progress bar's delay set to
/// `delayMs`; returns what it printed there.
std::string runOnTerminal(const std::vector<std::string> &args, const char *delayMs, int &status) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return "";
  }
  // Has to be set before start, which passes on the environment as it stands, and is removed right
  // after so that later children do not inherit the delay.
  setenv("RADIALWARP_PROGRESS_DELAY_MS", delayMs, 1);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = start(args, null, slave);
  unsetenv("RADIALWARP_PROGRESS_DELAY_MS");
  close(null);
  // The terminal reports its end once the last slave descriptor is closed. A copy kept open here
  // would leave the read below waiting after the command has exited.
  close(slave);
  std::string text;
  char buffer[4096];
  // Reading goes on while the command runs, so a full terminal buffer cannot stall it; waiting for
  // the process comes after. If the start failed, no slave descriptor is left and the loop ends at
  // the first read.
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    else if (got < 0 && errno == EINTR)
      continue;
    else
      break; // EIO once the command has closed the terminal
  }
  close(master);
  status = pid > 0 ? waitFor(pid) : -1;
  return text;
}

// Delay 0 asks for the bar at once, and 600000 ms is ten minutes, far longer than this render
// takes. That way neither outcome depends on how fast the machine is.
TEST(RenderCommand, ProgressBarOnlyOnATerminalAfterTheDelayAndNotWhenQuiet) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::vector<std::string> render = {"--size", "300x200", "-o", dir.file("out.png")};
  std::vector<std::string> quiet = render;
  quiet.push_back("--quiet");
  struct Case {
    const char *name;
    const std::vector<std::string> &args;
    const char *delayMs;
    bool shown;
  };
  const Case cases[] = {
      {"terminal, no delay", render, "0", true},
      {"terminal, quiet", quiet, "0", false},
      {"terminal, a render shorter than the delay", render, "600000", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    const std::string shown = runOnTerminal(c.args, c.delayMs, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    if (c.shown) {
      // The terminal turns the final newline into CR LF.
      const std::string last = "\rrendering [########################################] 100%\r\n";
      ASSERT_GE(shown.size(), last.size()) << shown;
      // The twelve characters are the carriage return, "rendering", a space and the opening
      // bracket. Together with the comparison of the end, this checks the first and the final
      // drawing and leaves open how many came between.
      EXPECT_EQ(shown.compare(0, 12, "\rrendering ["), 0) << shown;
      EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << shown;
    } else {
      EXPECT_EQ(shown, "");
    }
  }
  // Not a terminal: nothing, even without a delay.
  setenv("RADIALWARP_PROGRESS_DELAY_MS", "0", 1);
  // run sends standard error to a file, which is what makes this the case without a terminal.
  const Outcome r = run(render);
  unsetenv("RADIALWARP_PROGRESS_DELAY_MS");
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(RenderCommand, ProgressBarOfASequenceCountsFramesAndShowsTheLastFrameAndTheTimeLeft) {
  // Plates are read while frames render, standard error quieted meanwhile: the bar still shows.
  TemporaryFolder dir("radialwarp_command_test");
  for (int f = 1; f <= 8; ++f) {
    Texture asRead;
    ASSERT_TRUE(writeTexture(dir.file("plate." + std::to_string(f) + ".png"),
                             testsupport::labelledTexture(400, 300), asRead));
  }
  int status = 0;
  const std::string shown =
      runOnTerminal({"--texture", dir.file("plate.#.png"), "--samples", "4", "--threads", "1",
                     "--frames", "1-8", "-o", dir.file("out.#.png")},
                    "0", status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // Each percentage drawn is a whole number of the eight frames.
  std::vector<int> percentages;
  for (std::size_t at = shown.find("] "); at != std::string::npos; at = shown.find("] ", at + 1))
    percentages.push_back(static_cast<int>(std::strtol(shown.c_str() + at + 2, nullptr, 10)));
  ASSERT_FALSE(percentages.empty()) << shown;
  EXPECT_EQ(percentages.back(), 100) << shown;
  EXPECT_GE(percentages.size(), 3u) << shown;
  for (const int p : percentages) {
    bool whole = false;
    for (int frames = 0; frames <= 8; ++frames)
      whole = whole || p == frames * 100 / 8;
    EXPECT_TRUE(whole) << p << "% in " << shown;
  }
  // Once a frame has landed, the bar names it and the time left; the last draw, the last frame.
  const std::regex note(R"(\] +(\d+)% frame ([1-8]), (\d+):(\d\d) left)");
  std::vector<int> named;
  for (std::sregex_iterator m(shown.begin(), shown.end(), note), end; m != end; ++m)
    named.push_back(std::stoi((*m)[2]));
  ASSERT_GE(named.size(), 3u) << shown;
  EXPECT_NE(shown.rfind("100% frame "), std::string::npos) << shown;
  EXPECT_NE(shown.find(", 0:00 left"), std::string::npos) << shown;
  std::sort(named.begin(), named.end());
  EXPECT_EQ(std::unique(named.begin(), named.end()) - named.begin(), 8) << shown;
  // The bar alone: no log lines on a terminal.
  EXPECT_EQ(shown.find("done in"), std::string::npos) << shown;
}

TEST(RenderCommand, OffATerminalASequenceLogsALinePerFrameAsTextOrJsonAndNothingWhenQuiet) {
  TemporaryFolder dir("radialwarp_command_test");
  for (int f = 1; f <= 4; ++f) {
    Texture asRead;
    ASSERT_TRUE(writeTexture(dir.file("plate." + std::to_string(f) + ".png"),
                             testsupport::labelledTexture(64, 48), asRead));
  }
  const std::string out = dir.file("out.#.png");
  const std::vector<std::string> render = {
      "--texture", dir.file("plate.#.png"), "--frames", "1-4", "-o", out};
  const auto with = [&render](std::vector<std::string> more) {
    more.insert(more.begin(), render.begin(), render.end());
    return more;
  };
  const auto lines = [](const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      result.push_back(line);
    return result;
  };
  const auto framesIn = [](const std::vector<std::string> &log, const std::regex &line) {
    std::vector<int> frames, done;
    for (const std::string &l : log) {
      std::smatch m;
      if (std::regex_match(l, m, line)) {
        frames.push_back(std::stoi(m[1]));
        done.push_back(std::stoi(m[2]));
      }
    }
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4}));
    std::sort(frames.begin(), frames.end());
    return frames;
  };
  const std::vector<int> all = {1, 2, 3, 4};

  const Outcome text = run(render);
  ASSERT_EQ(text.exitCode(), 0) << text.err;
  const std::vector<std::string> log = lines(text.err);
  ASSERT_EQ(log.size(), 6u) << text.err;
  EXPECT_EQ(log.front(), "radialwarp-render: rendering 4 frames (1-4) into " + out);
  EXPECT_TRUE(std::regex_match(log.back(), std::regex("radialwarp-render: 4 of 4 frames written "
                                                      "into .*out\\.#\\.png in [0-9.]+ s")))
      << log.back();
  EXPECT_EQ(framesIn(log, std::regex(R"(radialwarp-render: frame (\d) done in \d+\.\d\d s )"
                                     R"(\((\d)/4, \d+:\d\d left\))")),
            all)
      << text.err;

  const Outcome json = run(with({"--log-format", "json"}));
  ASSERT_EQ(json.exitCode(), 0) << json.err;
  const std::vector<std::string> objects = lines(json.err);
  ASSERT_EQ(objects.size(), 6u) << json.err;
  EXPECT_EQ(objects.front(),
            R"({"event":"start","frames":"1-4","count":4,"output":")" + out + R"("})");
  EXPECT_TRUE(std::regex_match(objects.back(),
                               std::regex(R"(\{"event":"end","written":4,"total":4,"output":")" +
                                          out + R"(","seconds":[0-9.]+,"failed":\[\]\})")))
      << objects.back();
  EXPECT_EQ(framesIn(objects, std::regex(R"(\{"event":"frame","frame":(\d),"seconds":[0-9.]+,)"
                                         R"("done":(\d),"total":4,"left":[0-9.]+\})")),
            all)
      << json.err;

  for (const char *format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const Outcome quiet = run(with({"--log-format", format, "--quiet"}));
    EXPECT_EQ(quiet.exitCode(), 0);
    EXPECT_EQ(quiet.err, "");
    // Errors are still written, in the log's format.
    std::filesystem::remove(dir.file("plate.3.png"));
    const Outcome missing = run(with({"--log-format", format, "--quiet"}));
    EXPECT_EQ(missing.exitCode(), 1);
    const std::vector<std::string> errors = lines(missing.err);
    ASSERT_EQ(errors.size(), 2u) << missing.err;
    EXPECT_NE(errors[0].find(std::string(format) == "json" ? R"({"event":"error","frame":3,)"
                                                           : "radialwarp-render: frame 3: "),
              std::string::npos)
        << missing.err;
    Texture asRead;
    ASSERT_TRUE(
        writeTexture(dir.file("plate.3.png"), testsupport::labelledTexture(64, 48), asRead));
  }
}

} // namespace

TEST(RenderCommand, PrintedScenesRenderTheImageOfTheirOptions) {
  TemporaryFolder dir("radialwarp_command_test");
  std::string error;
  const std::string tex = dir.file("tex.png");
  Texture asRead;
  ASSERT_TRUE(writeTexture(tex, testsupport::labelledTexture(12, 9), asRead));
  // A file named like a built-in texture, and a path that needs quoting in a scene.
  fs::create_directory(dir.path() / "a \"quoted\" folder");
  const std::string quotedTex = dir.file("a \"quoted\" folder/uv");
  fs::copy_file(tex, quotedTex);

  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--first-order", "0.1", "--second-order", "-1e-3", "--fill", "1,0.25,0"},
      {"--texture", tex, "--filter", "nearest", "--texture-colorspace", "linear", "-o",
       dir.file("direct.exr")},
      {"--texture", quotedTex, "--fill-texture", "checker", "--work", "off"},
      // The size of the first image file read: here the fill's.
      {"--texture", "uv", "--fill-texture", tex, "--first-order", "0.7", "--second-order", "0.4"},
      {"--texture", "checker", "--fill-texture", "uv", "--size", "33x17", "--samples", "3"},
      {"--texture", tex, "--fill-texture", "uv", "--first-order", "0.9", "--inverse"},
      // The canvas over the texture's own 12x9 frame, read from its header; an inverse's canvas.
      {"--texture", tex, "--canvas", "diagonal", "--first-order", "-0.05", "--fill-texture", "uv"},
      {"--texture", "uv", "--canvas", "width", "--size", "40x20", "--inverse"},
  };
  for (std::size_t k = 0; k < optionSets.size(); ++k) {
    const std::vector<std::string> &options = optionSets[k];
    SCOPED_TRACE(joined(options));
    // The set's own output, or a PNG.
    std::vector<std::string> args = options;
    const auto o = std::find(args.begin(), args.end(), "-o");
    const std::string direct = o != args.end() ? *(o + 1) : dir.file("direct.png");
    if (o == args.end())
      args.insert(args.end(), {"-o", direct});
    const std::string viaScene = dir.file("scene" + fs::path(direct).extension().string());
    Outcome r = run(args);
    ASSERT_EQ(r.exitCode(), 0) << r.err;

    std::vector<std::string> print = args;
    print.push_back("--print-scene");
    r = run(print);
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string scenePath = dir.file("printed.rws");
    writeFile(scenePath, r.out);

    // The network's options stay behind; the others go with the scene.
    std::vector<std::string> rest = {"--scene", scenePath, "-o", viaScene};
    for (std::size_t i = 0; i < args.size(); i += 2)
      if (args[i] == "--size" || args[i] == "--samples")
        rest.insert(rest.end(), {args[i], args[i + 1]});
    // From another folder: the printed scene names its image files absolutely.
    const fs::path previous = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    r = run(rest);
    fs::current_path(previous);
    ASSERT_EQ(r.exitCode(), 0) << r.err << "\n" << readFile(scenePath);
    // The same samples (an OpenEXR file also records when it was written).
    const OIIO::TypeDesc type =
        fs::path(direct).extension() == ".exr" ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT8;
    Output fromScene, fromOptions;
    ASSERT_TRUE(readOutput(viaScene, fromScene, type));
    ASSERT_TRUE(readOutput(direct, fromOptions, type));
    EXPECT_EQ(fromScene.width, fromOptions.width);
    EXPECT_EQ(fromScene.height, fromOptions.height);
    EXPECT_TRUE(fromScene.values == fromOptions.values) << readFile(scenePath);
  }
}

// A relative image path is taken from the scene file's folder, or from the current folder if the
// scene comes through standard input. The same scene text is used both ways: it renders as a file
// and fails when piped in.
TEST(RenderCommand, ScenesFromStandardInputAndFromTheirOwnFolder) {
  TemporaryFolder dir("radialwarp_command_test");
  std::string error;
  fs::create_directory(dir.path() / "scenes");
  Texture labelled;
  ASSERT_TRUE(
      writeTexture(dir.file("scenes/tex.png"), testsupport::labelledTexture(6, 4), labelled));
  const std::string scene = "createNode file -n t; setAttr t.fileTextureName \"tex.png\"\n"
                            "setAttr t.filterType \"nearest\"\nshade t.outColor\n";
  writeFile(dir.file("scenes/t.rws"), scene);

  // The texture's own size by default, its texels back with the nearest filter.
  Outcome r = run({"--scene", dir.file("scenes/t.rws"), "-o", dir.file("a.png")});
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  Output image;
  ASSERT_TRUE(readOutput(dir.file("a.png"), image));
  Output original;
  ASSERT_TRUE(readOutput(dir.file("scenes/tex.png"), original));
  EXPECT_TRUE(image.codes == original.codes);

  // Standard input takes relative paths from the current folder.
  const std::string fromStdin = "createNode file -n t; setAttr t.fileTextureName \"" +
                                dir.file("scenes/tex.png") +
                                "\"\nsetAttr t.filterType \"nearest\"\nshade t.outColor\n";
  r = run({"--scene", "-", "-o", dir.file("b.png")}, kCommand, &fromStdin);
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  // Equal bytes, because both scenes read the same texture with the same settings and differ just
  // in how they name it.
  EXPECT_EQ(readFile(dir.file("b.png")), readFile(dir.file("a.png")));
  r = run({"--scene", "-", "-o", dir.file("c.png")}, kCommand, &scene);
  EXPECT_EQ(r.exitCode(), 2);
  EXPECT_EQ(r.err.rfind("radialwarp-render: <stdin>:1: tex.png: cannot open", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("c.png")));
}

TEST(RenderCommand, ACanvasMakesTheCircleRoundInPixelsAndTheInverseCoverThePlate) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::string out = dir.file("map.exr");
  // Pixels of a 64x36 map where the texture was not seen (blue is the fill's 0 there).
  const auto uncovered = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--texture", "uv", "--size", "64x36", "--depth", "float", "-o", out});
    const Outcome r = run(args);
    EXPECT_EQ(r.exitCode(), 0) << r.err;
    Output map;
    EXPECT_TRUE(readOutput(out, map, OIIO::TypeDesc::FLOAT));
    int count = 0;
    for (std::size_t k = 2; k < map.values.size(); k += 3)
      count += map.values[k] != 1.0f;
    return count;
  };
  const std::vector<std::string> none = {"--first-order", "0", "--second-order", "0"};
  // No warp: on the frame the corners beyond the node's ellipse are fill, on the diagonal canvas
  // nothing is; on the width canvas the circle is round and as wide as the plate.
  EXPECT_GT(uncovered(none), 200);
  std::vector<std::string> args = none;
  args.insert(args.end(), {"--canvas", "diagonal"});
  EXPECT_EQ(uncovered(args), 0);
  args = none;
  args.insert(args.end(), {"--canvas", "width"});
  const int width = uncovered(args);
  EXPECT_GT(width, 0);
  EXPECT_LT(width, uncovered(none));
  // The inverse of an undistorting barrel covers radius R(1) < 1 of its canvas only; with a
  // canvas it is given the one whose circle lands on the corners.
  const std::vector<std::string> barrel = {"--first-order", "-0.0094", "--second-order", "-0.0612",
                                           "--inverse"};
  EXPECT_GT(uncovered(barrel), 200);
  for (const char *canvas : {"frame", "width", "diagonal"}) {
    args = barrel;
    args.insert(args.end(), {"--canvas", canvas});
    EXPECT_EQ(uncovered(args), 0) << canvas;
  }
  // A folding warp: no canvas lets its inverse reach the corners; one line says so.
  const Outcome r = run({"--first-order", "-1", "--second-order", "0", "--inverse", "--canvas",
                         "diagonal", "--size", "8x8", "-o", dir.file("fold.png")});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err, "radialwarp-render: warning: --canvas: diagonal with --inverse: no canvas lets "
                   "the inverse cover the whole plate: the warp folds at r 0.5, where it reaches "
                   "R 0.25 of the corners' 1; the plate's corners are fill\n");
}

TEST(RenderCommand, WarnsOnceWhenTheWarpFoldsTheImage) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::string out = dir.file("out.png");
  // The figure fits a radius mapped as r - 0.3 r^2 - 0.45 r^3: its slope, 1 - 0.6 r - 1.35 r^2,
  // reaches zero at r = 2/3. With second_order 0.15, as used further down, the slope 1 - 0.6 r +
  // 0.45 r^2 has no zero, and no warning is expected.
  const std::string warning = " (first_order -0.3, second_order -0.45) stops growing at radius "
                              "0.667, inside the circle: beyond it the image folds back in "
                              "mirrored rings; set both coefficients\n";
  // One coefficient changed from the node's defaults.
  Outcome r = run({"--first-order", "-0.3", "--size", "8x8", "-o", out});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  // The whole of standard error is compared, so a second copy of the warning would fail the test
  // as well.
  EXPECT_EQ(r.err, "radialwarp-render: warning: the warp" + warning);
  r = run({"--first-order", "-0.3", "--size", "8x8", "--quiet", "-o", out});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Both set: no warning (the defaults give none either, as every other test shows).
  r = run({"--first-order", "-0.3", "--second-order", "0.15", "--size", "8x8", "-o", out});
  EXPECT_EQ(r.err, "");
  // A scene names the node; a warp switched off, or whose coefficients are connected, is left out.
  writeFile(dir.file("s.rws"),
            "createNode checker -n t\ncreateNode radialWarp -n pincushion\n"
            "setAttr pincushion.first_order -0.3\nconnectAttr pincushion.uvCoord t.uvCoord\n"
            "connectAttr t.outColor pincushion.color\n"
            "createNode radialWarp -n off; setAttr off.first_order -0.3; setAttr off.work off\n"
            "connectAttr pincushion.outColor off.color\nshade off.outColor\n");
  r = run({"--scene", dir.file("s.rws"), "--size", "8x8", "-o", out});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err, "radialwarp-render: warning: node \"pincushion\"" + warning);
}

TEST(RenderCommand, AFailureThroughALongChainOfNodesTakesAFewLines) {
  // 3000 warps in a chain: the pull is refused 4096 evaluations deep, and each of the 2048 nodes
  // it passed through reports the failure of its colour.
  TemporaryFolder dir("radialwarp_command_test");
  std::string scene = "createNode checker -n w0\n";
  for (int i = 1; i <= 3000; ++i) {
    const std::string node = "w" + std::to_string(i), before = "w" + std::to_string(i - 1);
    for (const std::string &piece :
         {std::string("createNode radialWarp -n "), node, std::string("\nconnectAttr "), node,
          std::string(".uvCoord "), before, std::string(".uvCoord\nconnectAttr "), before,
          std::string(".outColor "), node, std::string(".color\n")})
      scene += piece;
  }
  writeFile(dir.file("chain.rws"), scene + "shade w3000.outColor\n");
  const Outcome r = run({"--scene", dir.file("chain.rws"), "-o", dir.file("out.png"), "--size",
                         "4x4", "--threads", "1"});
  EXPECT_EQ(r.exitCode(), 1);
  EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("\nstatus log: 2047 more of the line above, not shown\nradialwarp-render: "
                       "render: "),
            std::string::npos)
      << r.err.substr(0, 2000);
}

TEST(RenderCommand, BadScenesFailWithTheirPlaceAndWriteNothing) {
  TemporaryFolder dir("radialwarp_command_test");
  const std::string out = dir.file("out.png");
  const std::string old = "an older output";
  writeFile(out, old);
  const std::string net = "createNode checker -n tex\ncreateNode radialWarp -n warp\n"
                          "connectAttr warp.uvCoord tex.uvCoord\n"
                          "connectAttr tex.outColor warp.color\n";
  struct Case {
    std::string scene;
    std::string message; ///< after "radialwarp-render: SCENE"
  };
  const Case cases[] = {
      {"createNode chekcer\n", ":1: unknown node type \"chekcer\""},
      {net + "setAttr warp.first_order 3.5e38\nshade warp.outColor\n",
       ":5: warp.first_order: expected a finite number, got \"3.5e38\" (beyond the float range)"},
      {net + "setAttr warp.fillcolor 1 0\n", ":5: warp.fillcolor: expected three numbers"},
      {net + "connectAttr tex.outColor warp.color\n", ":5: connect tex.outColor -> warp.color"},
      {net + "shade warp.outColor\nshade tex.outColor\n", ":6: a second shade command"},
      {net, ": no shade command"},
      {"createNode file -n f\nsetAttr f.fileTextureName \"nothing\n", ":2: unterminated string"},
      {"createNode file -n f\nsetAttr f.fileTextureName \"missing.png\"\n",
       ":2: " + dir.file("missing.png") + ": cannot open"},
      {"loadPlugin \"" RADIALWARP_FIXTURE_FAILING_INIT "\"\n",
       std::string(":1: loadPlugin: ") + RADIALWARP_FIXTURE_FAILING_INIT + ": initializePlugin"},
  };
  const std::string scenePath = dir.file("bad.rws");
  for (const Case &c : cases) {
    writeFile(scenePath, c.scene);
    SCOPED_TRACE(c.scene);
    const Outcome r = run({"--scene", scenePath, "-o", out});
    EXPECT_EQ(r.exitCode(), 2) << r.err;
    const std::string prefix = "radialwarp-render: " + scenePath + c.message;
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(out), old);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.rws", "out.png"}));
  }
  // An 8 MB path in a scene: the message quotes a few hundred bytes of it.
  writeFile(scenePath, "createNode file -n f\nsetAttr f.fileTextureName \"" +
                           dir.file(std::string(8000000, 'a')) + "\"\n");
  const Outcome longPath = run({"--scene", scenePath, "-o", out});
  EXPECT_EQ(longPath.exitCode(), 2);
  EXPECT_LT(longPath.err.size(), 1000u);
  EXPECT_NE(longPath.err.find("aaaa...["), std::string::npos) << longPath.err;
  EXPECT_EQ(std::count(longPath.err.begin(), longPath.err.end(), '\n'), 1) << longPath.err;
  const Outcome r = run({"--scene", dir.file("none.rws"), "-o", out});
  EXPECT_EQ(r.exitCode(), 2);
  EXPECT_EQ(r.err, "radialwarp-render: " + dir.file("none.rws") +
                       ": cannot open: No such file or directory\n");
  EXPECT_EQ(readFile(out), old);
}
