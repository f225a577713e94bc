// SPDX-License-Identifier: Apache-2.0
#include "cli/render_command.h"

#include "cli/colour_options.h"

#include "cli/default_module_path.h"
#include "cli/display_window.h"
#include "cli/fold_warning.h"
#include "cli/frame_pattern.h"
#include "cli/frame_sequence.h"
#include "cli/overwritten_input.h"
#include "cli/progress_bar.h"
#include "cli/quiet_standard_error.h"
#include "cli/render_options.h"
#include "cli/scene_from_options.h"
#include "imagefile/image_encoder.h"
#include "imagefile/output_file.h"
#include "imagefile/output_file_writer.h"
#include "imagefile/texture_file.h"
#include "render/renderer.h"
#include "scene/decimal_number.h"
#include "scene/loaded_module.h"
#include "scene/scene_builder.h"
#include "scene/scene_parser.h"
#include "scene/scene_printer.h"

#include "preview/preview_server.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

using namespace image;
using namespace imagefile;
using namespace render;
namespace {

constexpr const char *kProgram = "radialwarp-render";

/// Writes "radialwarp-render: <message>" as one line to standard error.
void report(std::string message) {
  for (char &c : message)
    if (c == '\n' || c == '\r')
      c = ' ';
  QuietStandardError::writeLine(std::string(kProgram) + ": " + message);
}

int failure(const std::string &message) {
  report(message);
  return 1;
}

std::string describeErrno(int code) { return std::strerror(code); }

std::string describeTexture(const Texture &t) {
  static const char *const types[] = {"8-bit", "16-bit", "half", "float"};
  return std::to_string(t.width()) + "x" + std::to_string(t.height()) + " " +
         (t.channels() == 1 ? "grey" : "RGB") + " " + types[static_cast<int>(t.type())] + " " +
         (t.encoding() == TexelEncoding::Srgb ? "sRGB" : "linear") + " (" +
         std::to_string(t.byteSize()) + " bytes)";
}

/// "<path> <texture>; ..." for the image files a scene read, in the order it read them.
std::string describeTextures(const std::vector<scene::SceneBuilder::ReadImage> &images) {
  std::string text;
  for (const scene::SceneBuilder::ReadImage &image : images)
    text += (text.empty() ? "" : "; ") + image.path + " " + describeTexture(*image.texture);
  return text;
}

/// Stands in for an image of a sequence's frame until the frame's own is read: one black texel.
bool framePlaceholder(Texture &texture, std::string &error) {
  if (texture.allocate(1, 1, 3, TexelType::Float, TexelEncoding::Linear))
    return true;
  error = "not enough memory";
  return false;
}

/// Reads an image file, with its alpha when `withAlpha`; with `frames`, a name with a frame
/// pattern gets a placeholder (each frame's image is read when the frame is rendered).
bool readImage(const std::string &path, TextureColorspace colorspace, const std::string &layer,
               bool frames, bool withAlpha, Texture &texture, std::string &error,
               ImageMetadata *metadata) {
  if (frames && FramePattern::in(path))
    return framePlaceholder(texture, error);
  const QuietStandardError quiet;
  return readTextureFile(path, colorspace, texture, error, {}, metadata, withAlpha, layer);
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

/// The rows of a band for an image `width` pixels wide: about 8 MiB of rendered floats.
int bandRows(int width) {
  constexpr std::size_t kBandBytes = std::size_t{8} << 20;
  return static_cast<int>(
      std::max<std::size_t>(1, kBandBytes / (static_cast<std::size_t>(width) * 3 * sizeof(float))));
}

/// Whether the rendered values are coordinates: the options' network with a uv texture, or a
/// scene with a uv node.
bool holdsCoordinates(const RenderOptions &o, const scene::Scene &described) {
  if (o.scenePath.empty())
    return holdsCoordinates(o);
  for (const scene::SceneCommand &c : described.commands)
    if (c.kind == scene::SceneCommand::Kind::CreateNode && c.type == "uv")
      return true;
  return false;
}

/// The warnings for the scene's "radialWarp" nodes whose coefficients, as set, fold the image
/// (foldWarning); nodes whose work is off or whose coefficients are connected are left out.
std::vector<std::string> foldWarnings(host::Graph &graph, bool fromFile) {
  std::vector<std::string> warnings;
  for (const std::unique_ptr<host::Node> &node : graph.nodes()) {
    if (node->type().name != "radialWarp")
      continue;
    const host::Plug work = node->plug("work"), a = node->plug("first_order"),
                     b = node->plug("second_order");
    if (work.isNull() || a.isNull() || b.isNull() || a.isConnectedAsDestination() ||
        b.isConnectedAsDestination() || work.isConnectedAsDestination())
      continue;
    MStatus status[3];
    const bool on = work.getBool(&status[0]);
    const float first = a.getFloat(&status[1]), second = b.getFloat(&status[2]);
    if (!on || !status[0] || !status[1] || !status[2])
      continue;
    const std::string warning = foldWarning(
        fromFile ? "node \"" + node->name() + "\"" : std::string("the warp"), first, second);
    if (!warning.empty())
      warnings.push_back(warning);
  }
  return warnings;
}

/// The scene to render: a file's, or the one the options describe. Returns 0, or the exit status
/// of a failure it reported.
int describeScene(const RenderOptions &o, scene::Scene &described) {
  if (o.scenePath.empty()) {
    described = sceneFromOptions(o, false);
    return 0;
  }
  std::string error;
  if (!scene::readSceneFile(o.scenePath, described, error)) {
    report(error);
    return 2;
  }
  return 0;
}

/// Builds the network to render from the scene `described`. Fills `factory`, `width` and
/// `height`; keeps what the networks use alive in `builder`, and the metadata of the first
/// image (the texture's) in `metadata`. With `frames`, images named with a frame pattern are
/// placeholders until each frame's are read. With `alpha` (not null), the images' alpha is read
/// too, and when any has one `*alpha` becomes the factory of the alpha's networks (else it is
/// left empty). Returns 0, or the exit status of a failure it reported.
int prepareNetwork(const RenderOptions &o, const scene::Scene &described, bool frames,
                   std::unique_ptr<scene::SceneBuilder> &builder, NetworkFactory &factory,
                   int &width, int &height, std::vector<std::string> &warnings,
                   ImageMetadata &metadata, NetworkFactory *alpha = nullptr) {
  std::string error;
  width = 512;
  height = 512;
  const bool fromFile = !o.scenePath.empty();
  auto read = std::make_shared<std::map<std::string, ImageMetadata>>();
  builder = std::make_unique<scene::SceneBuilder>(
      described, [frames, read, withAlpha = alpha != nullptr](
                     const std::string &path, TextureColorspace colorspace,
                     const std::string &layer, Texture &texture, std::string &why) {
        return readImage(path, colorspace, layer, frames, withAlpha, texture, why, &(*read)[path]);
      });
  const auto readStart = std::chrono::steady_clock::now();
  if (!builder->load(error,
                     [&](host::Graph &graph) { warnings = foldWarnings(graph, fromFile); })) {
    // A scene file that does not build is the user's input to mend, like a usage error.
    report(error);
    return fromFile ? 2 : 1;
  }
  if (o.stats && !frames && !builder->imagesRead().empty())
    std::fprintf(
        stderr, "read: %.3f s, %s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count(),
        describeTextures(builder->imagesRead()).c_str());
  const scene::SceneBuilder *built = builder.get();
  factory = [built](std::string &why) { return built->build(why); };
  if (alpha != nullptr && builder->hasAlpha())
    *alpha = [built](std::string &why) { return built->build(why, true); };
  if (const Texture *first = builder->firstImage(); first != nullptr) {
    width = first->displayWidth();
    height = first->displayHeight();
    for (const scene::SceneBuilder::ReadImage &image : builder->imagesRead())
      if (image.texture == first)
        metadata = (*read)[image.path];
  }
  return 0;
}

/// The render's settings but for its size and threads.
RenderSettings renderSettings(const RenderOptions &o) {
  RenderSettings settings;
  settings.samples = o.samples;
  settings.threads = o.threads;
  settings.overscan = o.overscan;
  return settings;
}

/// Fills a lane of a sequence: its network (of a copy of the scene), the images that change with
/// the frame, and its settings. The fold and frame warnings are reported by the first lane only.
int makeFrameLane(const RenderOptions &o, const scene::Scene &described,
                  const OutputSettings &output, FrameLane &lane, bool warn) {
  lane.settings = renderSettings(o);
  std::vector<std::string> warnings;
  const bool withAlpha = o.keepAlpha && formatHoldsAlpha(output.format) && !output.data;
  if (const int status = prepareNetwork(o, described, true, lane.builder, lane.factory,
                                        lane.settings.width, lane.settings.height, warnings,
                                        lane.metadata, withAlpha ? &lane.alpha : nullptr);
      status != 0)
    return status;
  if (withAlpha) {
    // Whether a frame has an alpha is known only once its images are read.
    const scene::SceneBuilder *built = lane.builder.get();
    lane.alpha = [built](std::string &why) { return built->build(why, true); };
  }
  const imagefile::FileFormat format = output.format;
  if (o.width > 0) {
    lane.settings.width = o.width;
    lane.settings.height = o.height;
  }
  // The first frame's size stands for the sequence's.
  warnings.push_back(
      displayWindowWarning(format, lane.settings.width, lane.settings.height, o.overscan));
  if (warn && !o.quiet)
    for (const std::string &warning : warnings)
      if (!warning.empty())
        report(warning);
  scene::SceneBuilder *builder = lane.builder.get();
  lane.sizeSource = builder->firstImage();
  const std::vector<scene::SceneBuilder::ReadImage> &images = builder->imagesRead();
  for (std::size_t i = 0; i < images.size(); ++i)
    if (FramePattern::in(images[i].path)) {
      if (images[i].texture == lane.sizeSource)
        lane.metadataImage = static_cast<int>(lane.images.size());
      lane.images.push_back(
          FrameImage{images[i].path, images[i].colorspace, images[i].layer, images[i].where,
                     [builder, i](Texture &texels) { builder->swapImage(i, texels); }});
    }
  return 0;
}

/// Renders the frames of --frames; see FrameSequence.
int renderFrames(const RenderOptions &o, const scene::Scene &described,
                 const OutputSettings &output) {
  FrameSequence::Settings s;
  s.frames = o.frames;
  s.output = o.output;
  s.format = output;
  s.keepGoing = o.keepGoing;
  s.threads = o.threads;
  s.samples = o.samples;
  s.width = o.width;
  s.height = o.height;
  s.progress = !o.quiet && isatty(STDERR_FILENO) == 1;
  s.progressDelay = progressDelay();
  s.stats = o.stats;
  s.report = [](const std::string &line) { report(line); };
  s.recorded = recordedSettings(described);
  bool first = true;
  return FrameSequence::run(s, [&](FrameLane &lane) {
    const bool warn = first;
    first = false;
    return makeFrameLane(o, described, output, lane, warn);
  });
}

/// The space an output is written in, as --stats names it ("sRGB - Texture"); "data" for data.
std::string outputSpaceName(const OutputSettings &output) {
  colour::OutputEncoding encoding;
  std::string error;
  if (!output.encoding(encoding, error))
    return "?";
  return encoding.tag.name.empty() ? "data" : encoding.tag.name;
}

int runParsed(const RenderOptions &o) {
  if (o.printScene) {
    const std::string text = scene::printScene(sceneFromOptions(o, true), printedSceneHeader());
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
               ? 0
               : failure(std::string("--print-scene: cannot write to standard output: ") +
                         describeErrno(errno));
  }
  if (o.serve)
    return preview::servePreview(o);
  installTemporaryFileCleanup();
  std::string error;
  OutputSettings output;
  if (!formatFromPath(o.output, output.format, error)) {
    // No extension (the parser refuses unknown ones): a FIFO, a device or a descriptor link
    // (/dev/stdout, /proc/self/fd/N) is written as PNG; a file needs an extension to name its
    // format.
    struct stat info {};
    const bool descriptor = o.output.rfind("/dev/", 0) == 0 || o.output.rfind("/proc/", 0) == 0;
    const bool exists = stat(o.output.c_str(), &info) == 0;
    const bool special = exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    if (hasExtension(o.output) || !(descriptor || special)) {
      // A folder is named as what it is, not as a file without an extension.
      std::string folder;
      const bool isFolder = exists && S_ISDIR(info.st_mode) && !checkOutputFile(o.output, folder);
      report("--output: " + (isFolder ? folder : error));
      return 2;
    }
    output.format = FileFormat::Png;
  }
  output.depth = o.depth.value_or(defaultDepth(output.format));
  output.colorspace = o.outputColorspace;
  output.display = o.display;
  output.view = o.view;
  output.data = holdsCoordinates(o);
  output.threads = o.threads;
  if (const int status = setUpColour(o, output, error); status != 0) {
    report(error);
    return status;
  }
  if (o.frames.empty()) {
    if (!checkOutputFile(o.output, error))
      return failure("--output: " + error);
  } else {
    const FramePattern pattern(o.output);
    for (const int frame : o.frames)
      if (!checkOutputFile(pattern.expand(frame), error))
        return failure("--output: " + error);
  }

  std::string modulePath = o.modulePath;
  if (modulePath.empty() && !defaultModulePath(modulePath, error))
    return failure(error);
  scene::LoadedModule module(modulePath);
  if (!module.load(error))
    return failure("--module: " + error);
  if (o.scenePath.empty() && host::findNodeType("radialWarp") == nullptr)
    return failure("--module: " + modulePath +
                   ": the module registers no \"radialWarp\" node type");

  // Declared after the module: the networks and the scene's own modules go first.
  scene::Scene described;
  if (const int status = describeScene(o, described); status != 0)
    return status;
  if (!checkOutputIsNoInput(o.output, o.frames, described, error)) {
    report(error);
    return 2;
  }
  // Coordinates (the uv texture's values) are data, never colour-encoded.
  output.data = holdsCoordinates(o, described);
  if (output.data && o.outputColorspace == OutputColorspace::Srgb) {
    // Found only once the scene is read; the options' network is refused by the parser.
    report("--output-colorspace: srgb with a scene of uv coordinates: they are data, never "
           "sRGB-encoded (use auto or linear)");
    return 2;
  }
  if (!o.frames.empty())
    return renderFrames(o, described, output);

  std::unique_ptr<scene::SceneBuilder> builder;
  NetworkFactory factory;
  RenderSettings settings = renderSettings(o);
  std::vector<std::string> warnings;
  ImageMetadata metadata;
  // The textures' alpha, where the output can hold one and is not coordinates.
  NetworkFactory alphaFactory;
  const bool withAlpha = o.keepAlpha && formatHoldsAlpha(output.format) && !output.data;
  if (const int status =
          prepareNetwork(o, described, false, builder, factory, settings.width, settings.height,
                         warnings, metadata, withAlpha ? &alphaFactory : nullptr);
      status != 0)
    return status;
  output.alpha = static_cast<bool>(alphaFactory);
  if (o.width > 0) {
    settings.width = o.width;
    settings.height = o.height;
  }
  warnings.push_back(
      displayWindowWarning(output.format, settings.width, settings.height, o.overscan));
  if (!o.quiet)
    for (const std::string &warning : warnings)
      if (!warning.empty())
        report(warning);

  Renderer renderer(factory, settings);
  renderer.setAlpha(alphaFactory);
  ProgressBar bar(stderr, !o.quiet && isatty(STDERR_FILENO) == 1, progressDelay());
  // The image goes to the encoder band by band as it renders, and the encoded bytes to the
  // output's temporary file as they come.
  OutputFileWriter file;
  if (!file.open(o.output, error))
    return failure("--output: " + error);
  ImageEncoder encoder;
  const ImageMetadata written = outputMetadata(std::move(metadata), described);
  if (!encoder.open(settings.width, settings.height, withDisplayWindow(output, renderer), file,
                    error, &written)) {
    file.abandon();
    return failure("--output: " + o.output + ": " + error);
  }
  bool encodingFailed = false;
  RenderStatistics statistics;
  const auto renderStart = std::chrono::steady_clock::now();
  const bool rendered = renderer.render(
      [&](int, int rows, const float *rgb, std::string &why) {
        encodingFailed = !encoder.writeRows(rgb, rows, why);
        return !encodingFailed;
      },
      bandRows(settings.width), error,
      [&](std::uint64_t done, std::uint64_t total) { bar.update(done, total); }, &statistics);
  bar.finish();
  const auto outputFailure = [&](const std::string &why) {
    file.abandon();
    return failure("--output: " +
                   (file.failure().empty() ? o.output + ": " + why : file.failure()));
  };
  if (!rendered) {
    if (encodingFailed)
      return outputFailure(error);
    file.abandon();
    return failure("render: " + error);
  }
  if (o.stats) {
    const double rate = statistics.seconds > 0.0
                            ? static_cast<double>(statistics.samples) / statistics.seconds
                            : 0.0;
    std::fprintf(stderr, "render: %.3f s, %llu samples, %.0f samples/s\n", statistics.seconds,
                 static_cast<unsigned long long>(statistics.samples), rate);
  }
  if (!encoder.close(error))
    return outputFailure(error);
  const std::uint64_t bytes = file.size();
  if (!file.commit(error))
    return failure("--output: " + error);
  if (o.stats) {
    // The bands rendered first are encoded and written while the later ones render: what is
    // counted here is the rest, from the last rendered tile until the file is in place.
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();
    std::fprintf(stderr, "write: %.3f s, %s, depth %s, %s%s, %llu bytes\n",
                 std::max(0.0, total - statistics.seconds), formatName(output.format),
                 depthName(output.depth), outputSpaceName(output).c_str(),
                 output.alpha ? ", with alpha" : "", static_cast<unsigned long long>(bytes));
    colour::OutputEncoding encoding;
    if (output.encoding(encoding, error))
      colour::currentContext().record("output " + encoding.describe());
    for (const std::string &line : colour::currentContext().records())
      std::fprintf(stderr, "colour: %s\n", line.c_str());
    std::fprintf(stderr, "metadata: %s (%s)\n", written.describe().c_str(),
                 output.format == FileFormat::Jpeg  ? "JPEG holds none of it"
                 : output.format == FileFormat::Exr ? "all of it in OpenEXR attributes"
                 : output.format == FileFormat::Png ? "the text as PNG text chunks"
                                                    : "the text as TIFF tags and description");
  }
  return 0;
}

} // namespace

std::string printedSceneHeader() {
  return renderVersionText() +
         " --print-scene: the network of the options given.\n"
         "Render it with: radialwarp-render --scene FILE -o OUT.png (see docs/scenes.md); the\n"
         "options that are not the network's (--size, --samples, --depth, ...) stay on the command "
         "line.";
}

int runRenderCommand(const std::vector<std::string> &args) {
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

} // namespace cli
