#include "cli/render_command.h"

#include "cli/loaded_module.h"
#include "cli/progress_bar.h"
#include "cli/render_options.h"
#include "render/image_encoding.h"
#include "render/output_file.h"
#include "render/renderer.h"
#include "render/texture_file.h"

#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

constexpr const char *kProgram = "radialwarp-render";

/// Writes "radialwarp-render: <message>" as one line to standard error.
void report(std::string message) {
  for (char &c : message)
    if (c == '\n' || c == '\r')
      c = ' ';
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::fflush(stderr);
}

int failure(const std::string &message) {
  report(message);
  return 1;
}

std::string describeErrno(int code) { return std::strerror(code); }

/// The module built beside this program: <folder of /proc/self/exe>/radialWarp<suffix>.
bool defaultModulePath(std::string &path, std::string &error) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    error = std::string("--module: cannot find this program's folder (/proc/self/exe: ") +
            describeErrno(errno) + "); give the module with --module PATH";
    return false;
  }
  std::string program(self, static_cast<std::size_t>(length));
  path = program.substr(0, program.rfind('/') + 1) + "radialWarp" + host::pluginSuffix();
  return true;
}

std::string describeTexture(const Texture &t) {
  static const char *const types[] = {"8-bit", "16-bit", "half", "float"};
  return std::to_string(t.width()) + "x" + std::to_string(t.height()) + " " +
         (t.channels() == 1 ? "grey" : "RGB") + " " + types[static_cast<int>(t.type())] + " " +
         (t.encoding() == TexelEncoding::Srgb ? "sRGB" : "linear") + " (" +
         std::to_string(t.byteSize()) + " bytes)";
}

/// "<texture>" or "<texture>; fill <fill texture>" for the textures that come from files.
std::string describeTextures(const Texture &texture, const Texture &fill) {
  std::string text = texture.empty() ? std::string() : "texture " + describeTexture(texture);
  if (!fill.empty())
    text += (text.empty() ? "" : "; ") + std::string("fill ") + describeTexture(fill);
  return text;
}

/// Sends standard error to /dev/null while it lives. Image libraries under OpenImageIO (libpng)
/// print their own messages about damaged files; the command reports each failure as its one line
/// instead. Used only while textures are read, before any thread of the render starts.
class QuietStandardError {
public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0)
      dup2(null, STDERR_FILENO);
    if (null >= 0)
      close(null);
  }
  ~QuietStandardError() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError &) = delete;
  QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
  int saved_ = -1;
};

bool readTexture(const char *option, const TextureSource &source, TextureColorspace colorspace,
                 Texture &texture, std::string &error) {
  if (source.kind != TextureSource::Kind::File)
    return true;
  bool read;
  {
    const QuietStandardError quiet;
    read = readTextureFile(source.path, colorspace, texture, error);
  }
  if (read)
    return true;
  error = std::string(option) + ": " + error;
  return false;
}

TextureSettings textureSettings(const TextureSource &source, const Texture &image, Filter filter) {
  TextureSettings texture;
  if (source.kind == TextureSource::Kind::File) {
    texture.kind = TextureSettings::Kind::Image;
    texture.image = &image;
  }
  texture.filter = filter == Filter::Nearest ? TextureFilter::Nearest : TextureFilter::Bilinear;
  return texture;
}

/// How long a render runs before the progress bar appears: one second, or the milliseconds in
/// RADIALWARP_PROGRESS_DELAY_MS (a decimal number), which lets tests see the bar on short renders.
std::chrono::milliseconds progressDelay() {
  const char *text = std::getenv("RADIALWARP_PROGRESS_DELAY_MS");
  if (text != nullptr && *text != '\0') {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end == '\0' && value >= 0)
      return std::chrono::milliseconds(value);
  }
  return std::chrono::milliseconds(1000);
}

int runParsed(const RenderOptions &o) {
  installTemporaryFileCleanup();
  std::string error;
  OutputSettings output;
  if (!formatFromPath(o.output, output.format, error)) {
    // No extension (the parser refuses unknown ones): a FIFO, a device or a descriptor link
    // (/dev/stdout, /proc/self/fd/N) is written as PNG; a file needs an extension to name its
    // format.
    struct stat info {};
    const bool descriptor = o.output.rfind("/dev/", 0) == 0 || o.output.rfind("/proc/", 0) == 0;
    const bool special =
        stat(o.output.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    if (hasExtension(o.output) || !(descriptor || special)) {
      report("--output: " + error);
      return 2;
    }
    output.format = FileFormat::Png;
  }
  output.depth = o.depth.value_or(defaultDepth(output.format));
  output.colorspace = o.outputColorspace;
  output.threads = o.threads;
  if (!checkOutputFile(o.output, error))
    return failure("--output: " + error);

  Texture texture, fillTexture;
  const auto readStart = std::chrono::steady_clock::now();
  if (!readTexture("--texture", o.texture, o.textureColorspace, texture, error))
    return failure(error);
  if (o.fillTexture &&
      !readTexture("--fill-texture", *o.fillTexture, o.textureColorspace, fillTexture, error))
    return failure(error);
  if (o.stats && (!texture.empty() || !fillTexture.empty()))
    std::fprintf(
        stderr, "read: %.3f s, %s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count(),
        describeTextures(texture, fillTexture).c_str());

  std::string modulePath = o.modulePath;
  if (modulePath.empty() && !defaultModulePath(modulePath, error))
    return failure(error);
  LoadedModule module(modulePath);
  if (!module.load(error))
    return failure("--module: " + error);
  if (host::findNodeType("radialWarp") == nullptr)
    return failure("--module: " + modulePath +
                   ": the module registers no \"radialWarp\" node type");

  NetworkSettings network;
  network.texture = textureSettings(o.texture, texture, o.filter);
  network.firstOrder = static_cast<float>(o.firstOrder);
  network.secondOrder = static_cast<float>(o.secondOrder);
  network.work = o.work;
  if (o.fill)
    network.fill = Rgb{static_cast<float>((*o.fill)[0]), static_cast<float>((*o.fill)[1]),
                       static_cast<float>((*o.fill)[2])};
  if (o.fillTexture)
    network.fillTexture = textureSettings(*o.fillTexture, fillTexture, o.filter);

  RenderSettings settings;
  settings.width = o.width > 0 ? o.width : (texture.empty() ? 512 : texture.width());
  settings.height = o.height > 0 ? o.height : (texture.empty() ? 512 : texture.height());
  settings.samples = o.samples;
  settings.threads = o.threads;

  Renderer renderer(network, settings);
  ProgressBar bar(stderr, !o.quiet && isatty(STDERR_FILENO) == 1, progressDelay());
  Image image;
  RenderStatistics statistics;
  const bool rendered = renderer.render(
      image, error, [&](std::uint64_t done, std::uint64_t total) { bar.update(done, total); },
      &statistics);
  bar.finish();
  if (!rendered)
    return failure("render: " + error);
  if (o.stats) {
    const double rate = statistics.seconds > 0.0
                            ? static_cast<double>(statistics.samples) / statistics.seconds
                            : 0.0;
    std::fprintf(stderr, "render: %.3f s, %llu samples, %.0f samples/s\n", statistics.seconds,
                 static_cast<unsigned long long>(statistics.samples), rate);
  }
  std::vector<unsigned char> encoded;
  const auto encodeStart = std::chrono::steady_clock::now();
  if (!encodeImage(image, output, encoded, error))
    return failure("--output: " + o.output + ": " + error);
  Image().rgb.swap(image.rgb); // the floats are no longer needed while the file is written
  if (!writeOutputFile(o.output, encoded.data(), encoded.size(), error))
    return failure("--output: " + error);
  if (o.stats)
    std::fprintf(
        stderr, "write: %.3f s, %s, depth %s, %s, %zu bytes\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - encodeStart).count(),
        formatName(output.format), depthName(output.depth), output.srgb() ? "sRGB" : "linear",
        encoded.size());
  return 0;
}

} // namespace

int RenderCommand::run(const std::vector<std::string> &args) {
  const ParseResult parsed = parseRenderOptions(args);
  switch (parsed.kind) {
  case ParseResult::Help:
    std::fputs(parsed.message.c_str(), stdout);
    return 0;
  case ParseResult::Version:
    std::printf("%s\n", parsed.message.c_str());
    return 0;
  case ParseResult::UsageError:
    report(parsed.message);
    return 2;
  case ParseResult::Run:
    break;
  }
  return runParsed(parsed.options);
}

} // namespace render
