// Runs the built radialwarp-render (RADIALWARP_RENDER_COMMAND) as a separate process.

#include "render/png_io.h"
#include "render/render_test_support.h"
#include "render/shading_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;
using render::Image;
using render::NetworkSettings;
using render::Rgb;
using render::TextureFilter;
using render::TextureSettings;
using render::test::imageTexture;

namespace {

const std::string kCommand = RADIALWARP_RENDER_COMMAND;

/// A fresh directory under the system temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "radialwarp_command_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string file(const std::string &name) const { return (path_ / name).string(); }
  const fs::path &path() const { return path_; }

  /// Names of the entries directly inside, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  fs::path path_;
};

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string joined(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args)
    s += " '" + a + "'";
  return s;
}

/// Starts the command with its standard output and error going to the given descriptors (and
/// its standard input from the file `input`, if given), and SIGINT and SIGTERM at their default
/// actions whatever the test runner set.
pid_t start(const std::vector<std::string> &args, int out, int err,
            const std::string &program = kCommand, const std::string &input = {}) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string &a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (!input.empty())
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

struct Outcome {
  int status = -1; ///< as from waitpid
  std::string out, err;

  int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

/// Runs the command to its end; its output goes through files in a folder of its own. `input`, if
/// given, is what it reads from standard input.
Outcome run(const std::vector<std::string> &args, const std::string &program = kCommand,
            const std::string *input = nullptr) {
  TempDir streams;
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

/// The 8-bit pixels of an image as the command writes them.
std::vector<unsigned char> bytesOf(const Image &image) {
  std::vector<unsigned char> bytes(image.rgb.size());
  std::transform(image.rgb.begin(), image.rgb.end(), bytes.begin(), render::toByte);
  return bytes;
}

/// Reads a PNG the command wrote and checks its header: 8-bit RGB, not interlaced.
::testing::AssertionResult readOutput(const std::string &path, Image &image) {
  const std::string bytes = readFile(path);
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0)
    return ::testing::AssertionFailure() << path << ": no PNG header";
  if (bytes[24] != 8 || bytes[25] != 2 || bytes[28] != 0)
    return ::testing::AssertionFailure()
           << path << ": bit depth " << int(bytes[24]) << ", colour type " << int(bytes[25])
           << ", interlace " << int(bytes[28]) << "; expected 8, 2 (RGB), 0";
  std::string error;
  if (!render::readPng(path, image, error))
    return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

std::uint32_t crc32(const unsigned char *data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

/// A valid PNG whose header claims width x height pixels (with a correct checksum).
std::string withHeaderSize(std::string png, std::uint32_t width, std::uint32_t height) {
  for (int k = 0; k < 4; ++k) {
    png[16 + k] = static_cast<char>(width >> (24 - 8 * k));
    png[20 + k] = static_cast<char>(height >> (24 - 8 * k));
  }
  const std::uint32_t crc = crc32(reinterpret_cast<const unsigned char *>(png.data()) + 12, 17);
  for (int k = 0; k < 4; ++k)
    png[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  return png;
}

TEST(RenderCommand, MainCommandRendersTheCheckerThroughTheDefaultNode) {
  TempDir dir;
  const std::string out = dir.file("warped.png");
  const Outcome r = run({"-o", out});
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"warped.png"});
  Image image;
  ASSERT_TRUE(readOutput(out, image));
  ASSERT_EQ(image.width, 512);
  ASSERT_EQ(image.height, 512);
  // The default node: checker at the warped pair, black beyond the circle.
  const Image expected = render::test::expectedImage(NetworkSettings{}, 512, 512, 1);
  EXPECT_TRUE(bytesOf(image) == bytesOf(expected));
}

TEST(RenderCommand, OptionsReachTheImage) {
  TempDir dir;
  const Image texture = render::test::labelledImage(7, 5);
  const Image fillImage = render::test::labelledImage(3, 4);
  std::string error;
  ASSERT_TRUE(render::writePngAtomic(dir.file("texture.png"), texture, error)) << error;
  ASSERT_TRUE(render::writePngAtomic(dir.file("fill.png"), fillImage, error)) << error;
  // What the command reads back from its 8-bit files.
  Image texture8, fill8;
  ASSERT_TRUE(render::readPng(dir.file("texture.png"), texture8, error)) << error;
  ASSERT_TRUE(render::readPng(dir.file("fill.png"), fill8, error)) << error;

  struct Case {
    std::vector<std::string> args;
    NetworkSettings network;
    int width, height, samples;
    double overscan = 0.0;
  };
  std::vector<Case> cases;
  const auto add = [&](std::vector<std::string> args, int w, int h, int n, auto change) {
    NetworkSettings network;
    change(network);
    cases.push_back({std::move(args), network, w, h, n});
  };
  add({"--size", "40x24", "--first-order", "-0.8", "--second-order", "0.6", "--fill", "1,0,0.5"},
      40, 24, 1, [](NetworkSettings &n) {
        n.firstOrder = -0.8f;
        n.secondOrder = 0.6f;
        n.fill = Rgb{1.0f, 0.0f, 0.5f};
      });
  add({"--size=33x17", "--work", "off"}, 33, 17, 1, [](NetworkSettings &n) { n.work = false; });
  add({"--texture", dir.file("texture.png"), "--filter", "nearest"}, 7, 5, 1,
      [&](NetworkSettings &n) { n.texture = imageTexture(texture8, TextureFilter::Nearest); });
  add({"--texture", dir.file("texture.png"), "--size", "30x20"}, 30, 20, 1,
      [&](NetworkSettings &n) { n.texture = imageTexture(texture8, TextureFilter::Bilinear); });
  add({"--size", "21x21", "--fill-texture", dir.file("fill.png"), "--samples", "3", "--threads",
       "1"},
      21, 21, 3,
      [&](NetworkSettings &n) { n.fillTexture = imageTexture(fill8, TextureFilter::Bilinear); });
  add({"--size", "21x21", "--fill-texture", "checker", "--texture", dir.file("texture.png"),
       "--filter=nearest", "--threads", "5", "--quiet"},
      21, 21, 1, [&](NetworkSettings &n) {
        n.texture = imageTexture(texture8, TextureFilter::Nearest);
        n.fillTexture = TextureSettings{};
      });
  add({"--texture", "uv", "--size", "25x19", "--overscan", "0.2"}, 25, 19, 1,
      [](NetworkSettings &n) { n.texture = TextureSettings{TextureSettings::Kind::Uv}; });
  cases.back().overscan = 0.2;
  add({"--inverse", "--texture", dir.file("texture.png"), "--size", "30x20", "--fill", "0,1,0"}, 30,
      20, 1, [&](NetworkSettings &n) {
        n.inverse = true;
        n.texture = imageTexture(texture8, TextureFilter::Bilinear);
        n.fill = Rgb{0.0f, 1.0f, 0.0f};
      });
  add({"--inverse", "--fill-texture", "uv", "--first-order", "1.5"}, 512, 512, 1,
      [](NetworkSettings &n) {
        n.inverse = true;
        n.firstOrder = 1.5f;
        n.fillTexture = TextureSettings{TextureSettings::Kind::Uv};
      });

  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", dir.file("out.png")});
    SCOPED_TRACE(joined(args));
    const Outcome r = run(args);
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    Image image;
    ASSERT_TRUE(readOutput(dir.file("out.png"), image));
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    const Image expected =
        render::test::expectedImage(c.network, c.width, c.height, c.samples, c.overscan);
    EXPECT_TRUE(bytesOf(image) == bytesOf(expected));
  }
}

TEST(RenderCommand, WorkOffAtTheTexturesOwnSizeGivesItsValuesBack) {
  TempDir dir;
  const std::string texture = dir.file("texture.png");
  std::string error;
  ASSERT_TRUE(render::writePngAtomic(texture, render::test::labelledImage(13, 6), error)) << error;
  Image original;
  ASSERT_TRUE(render::readPng(texture, original, error)) << error;
  for (const char *filter : {"nearest", "bilinear"}) {
    SCOPED_TRACE(filter);
    const Outcome r =
        run({"--texture", texture, "--work", "off", "--filter", filter, "-o", dir.file("out.png")});
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    Image image;
    ASSERT_TRUE(readOutput(dir.file("out.png"), image));
    EXPECT_TRUE(render::test::sameImage(image, original));
  }
}

TEST(RenderCommand, BadInputFailsWithOneLineAndLeavesEveryFileAlone) {
  TempDir dir;
  const std::string out = dir.file("out.png");
  const std::string old = "an older output, not even a PNG";
  writeFile(out, old);
  std::string error;
  ASSERT_TRUE(
      render::writePngAtomic(dir.file("good.png"), render::test::labelledImage(4, 4), error))
      << error;
  const std::string good = readFile(dir.file("good.png"));
  writeFile(dir.file("text.png"), "this is not a PNG file\n");
  writeFile(dir.file("truncated.png"), good.substr(0, good.size() / 2));
  writeFile(dir.file("huge.png"), withHeaderSize(good, 40000, 40000));
  fs::create_directory(dir.path() / "folder");
  const std::string missing = dir.file("missing.png");

  struct Case {
    std::vector<std::string> args; ///< "-o out.png" is added unless an output is given
    int exit;
    std::string message; ///< the whole line after "radialwarp-render: " starts with this
  };
  const std::string text = dir.file("text.png");
  std::vector<Case> cases = {
      {{"--bogus"}, 2, "--bogus: unknown option"},
      {{"--first-order", "abc"}, 2, "--first-order: expected a number, got \"abc\""},
      {{"--second-order", "nan"}, 2, "--second-order: expected a finite number"},
      {{"--first-order", "3.5e38"},
       2,
       "--first-order: expected a finite number, got \"3.5e38\" (beyond the float range)"},
      {{"--second-order", "-1e39"}, 2, "--second-order: expected a finite number"},
      {{"--samples", "17"}, 2, "--samples: expected an integer from 1 to 16, got \"17\""},
      {{"--threads", "-1"}, 2, "--threads: expected an integer from 0 to 1024"},
      {{"--size", "0x4"}, 2, "--size: expected WxH"},
      {{"--fill", "1,0"}, 2, "--fill: expected R,G,B"},
      {{"--filter", "cubic"}, 2, "--filter: expected \"nearest\" or \"bilinear\""},
      {{"--fill", "1,0,0", "--fill-texture", "checker"}, 2, "--fill-texture: cannot be combined"},
      {{"--size", "8x8"}, 2, "--output: missing"},
      {{"--texture", missing}, 1, "--texture: " + missing + ": cannot open: No such file"},
      {{"--texture", text}, 1, "--texture: " + text + ": not a PNG file"},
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
      {{"-o", dir.file("folder")}, 1, "--output: " + dir.file("folder") + ": is a directory"},
      {{"-o", "/proc/radialwarp-out.png"},
       1,
       "--output: /proc/radialwarp-out.png: cannot write into folder \"/proc\""},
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
                           c.message.rfind("--output: missing", 0) == 0;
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

TEST(RenderCommand, LoadsTheModuleBesideTheProgramByDefault) {
  TempDir dir;
  const std::string program = dir.file("radialwarp-render");
  fs::copy_file(kCommand, program);
  const std::string module = dir.file("radialWarp.so");
  Outcome r = run({"-o", dir.file("out.png"), "--size", "8x8"}, program);
  EXPECT_EQ(r.exitCode(), 1);
  EXPECT_EQ(r.err, "radialwarp-render: --module: " + module + ": no such file\n");
  EXPECT_FALSE(fs::exists(dir.file("out.png")));

  fs::copy_file(fs::path(kCommand).parent_path() / "radialWarp.so", module);
  r = run({"-o", dir.file("out.png"), "--size", "8x8"}, program);
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("out.png")));
}

/// Whether `text` has the form of `pattern`, where '#' stands for one or more digits and '_' for
/// exactly one, and every other character for itself.
bool matches(const std::string &text, const std::string &pattern) {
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
  return t == text.size();
}

TEST(RenderCommand, StatsReportTheRender) {
  TempDir dir;
  for (const char *quiet : {"--stats", "--quiet"}) {
    const Outcome r =
        run({"--stats", quiet, "--size", "64x32", "--samples", "2", "-o", dir.file("out.png")});
    ASSERT_EQ(r.exitCode(), 0) << r.err;
    EXPECT_TRUE(matches(r.err, "render: #.___ s, 8192 samples, # samples/s\n")) << r.err;
  }
}

/// Waits until a file whose name starts with `prefix` exists in `dir`; false after `limit`.
bool waitForEntry(const TempDir &dir, const std::string &prefix, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string &name : dir.entries())
      if (name.rfind(prefix, 0) == 0)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(RenderCommand, SignalsRemoveTheTemporaryFileAndKeepTheOldOutput) {
  struct Case {
    int signal;
    bool duringWrite; ///< signal once the temporary file exists; else 300 ms after the start
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {SIGINT, true, {"--size", "2500x2500"}},
      {SIGTERM, true, {"--size", "2500x2500"}},
      {SIGINT, false, {"--size", "2000x2000", "--samples", "8", "--threads", "1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.duringWrite ? " while writing" : " early"));
    TempDir dir;
    const std::string out = dir.file("out.png");
    writeFile(out, "the previous image");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out});
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = start(args, null, null);
    close(null);
    ASSERT_GT(pid, 0);
    if (c.duringWrite)
      EXPECT_TRUE(waitForEntry(dir, ".out.png.tmp.", std::chrono::seconds(120)));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(pid, c.signal), 0);
    const int status = waitFor(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "wait status " << status << (WIFEXITED(status) ? " (exited)" : "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(readFile(out), "the previous image");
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
  setenv("RADIALWARP_PROGRESS_DELAY_MS", delayMs, 1);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = start(args, null, slave);
  unsetenv("RADIALWARP_PROGRESS_DELAY_MS");
  close(null);
  close(slave);
  std::string text;
  char buffer[4096];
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

TEST(RenderCommand, ProgressBarOnlyOnATerminalAfterTheDelayAndNotWhenQuiet) {
  TempDir dir;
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
      EXPECT_EQ(shown.compare(0, 12, "\rrendering ["), 0) << shown;
      EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << shown;
    } else {
      EXPECT_EQ(shown, "");
    }
  }
  // Not a terminal: nothing, even without a delay.
  setenv("RADIALWARP_PROGRESS_DELAY_MS", "0", 1);
  const Outcome r = run(render);
  unsetenv("RADIALWARP_PROGRESS_DELAY_MS");
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err, "");
}

} // namespace

TEST(RenderCommand, PrintedScenesRenderTheImageOfTheirOptions) {
  TempDir dir;
  std::string error;
  const std::string tex = dir.file("tex.png");
  ASSERT_TRUE(render::writePngAtomic(tex, render::test::labelledImage(12, 9), error)) << error;
  // A file named like a built-in texture, and a path that needs quoting in a scene.
  fs::create_directory(dir.path() / "a \"quoted\" folder");
  const std::string quotedTex = dir.file("a \"quoted\" folder/uv");
  fs::copy_file(tex, quotedTex);

  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--first-order", "0.1", "--second-order", "-1e-3", "--fill", "1,0.25,0"},
      {"--texture", tex, "--filter", "nearest"},
      {"--texture", quotedTex, "--fill-texture", "checker", "--work", "off"},
      // The size of the first image file read: here the fill's.
      {"--texture", "uv", "--fill-texture", tex, "--first-order", "0.7", "--second-order", "0.4"},
      {"--texture", "checker", "--fill-texture", "uv", "--size", "33x17", "--samples", "3"},
  };
  for (std::size_t k = 0; k < optionSets.size(); ++k) {
    const std::vector<std::string> &options = optionSets[k];
    SCOPED_TRACE(joined(options));
    const std::string direct = dir.file("direct.png"), viaScene = dir.file("scene.png");
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", direct});
    Outcome r = run(args);
    ASSERT_EQ(r.exitCode(), 0) << r.err;

    std::vector<std::string> print = options;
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
    EXPECT_EQ(readFile(viaScene), readFile(direct)) << readFile(scenePath);
  }
}

TEST(RenderCommand, ScenesFromStandardInputAndFromTheirOwnFolder) {
  TempDir dir;
  std::string error;
  fs::create_directory(dir.path() / "scenes");
  const Image labelled = render::test::labelledImage(6, 4);
  ASSERT_TRUE(render::writePngAtomic(dir.file("scenes/tex.png"), labelled, error)) << error;
  const std::string scene = "createNode file -n t; setAttr t.fileTextureName \"tex.png\"\n"
                            "setAttr t.filterType \"nearest\"\nshade t.outColor\n";
  writeFile(dir.file("scenes/t.rws"), scene);

  // The texture's own size by default, its texels back with the nearest filter.
  Outcome r = run({"--scene", dir.file("scenes/t.rws"), "-o", dir.file("a.png")});
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  Image image;
  ASSERT_TRUE(readOutput(dir.file("a.png"), image));
  EXPECT_EQ(bytesOf(image), bytesOf(labelled));

  // Standard input takes relative paths from the current folder.
  const std::string fromStdin = "createNode file -n t; setAttr t.fileTextureName \"" +
                                dir.file("scenes/tex.png") +
                                "\"\nsetAttr t.filterType \"nearest\"\nshade t.outColor\n";
  r = run({"--scene", "-", "-o", dir.file("b.png")}, kCommand, &fromStdin);
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(readFile(dir.file("b.png")), readFile(dir.file("a.png")));
  r = run({"--scene", "-", "-o", dir.file("c.png")}, kCommand, &scene);
  EXPECT_EQ(r.exitCode(), 2);
  EXPECT_EQ(r.err.rfind("radialwarp-render: <stdin>:1: tex.png: cannot open", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("c.png")));
}

TEST(RenderCommand, BadScenesFailWithTheirPlaceAndWriteNothing) {
  TempDir dir;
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
  const Outcome r = run({"--scene", dir.file("none.rws"), "-o", out});
  EXPECT_EQ(r.exitCode(), 2);
  EXPECT_EQ(r.err, "radialwarp-render: " + dir.file("none.rws") +
                       ": cannot open: No such file or directory\n");
  EXPECT_EQ(readFile(out), old);
}
