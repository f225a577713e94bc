// SPDX-License-Identifier: Apache-2.0
#include "cli/render_command.h"

#include "renderjob/colour_setup.h"

#include "cli/frame_sequence.h"
#include "cli/progress_bar.h"
#include "cli/quiet_standard_error.h"
#include "cli/reporter.h"
#include "cli/serve_command.h"
#include "imagefile/image_file_output.h"
#include "imagefile/output_file.h"
#include "render/renderer.h"
#include "renderjob/display_window.h"
#include "renderjob/frame_pattern.h"
#include "renderjob/overwritten_input.h"
#include "renderjob/prepared_render.h"
#include "renderjob/render_options.h"
#include "renderjob/scene_from_options.h"
#include "scene/scene_printer.h"
#include "sequence/frame_list.h"
#include "sequence/process_usage.h"
#include "text/errno_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace cli {

using namespace image;
using namespace imagefile;
using namespace render;
using renderjob::FramePattern;
using renderjob::PreparedRender;
using renderjob::RenderOptions;

namespace {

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

/// The command's images: files, read with the image libraries' own messages silenced (each
/// failure is reported as its one line instead).
bool readQuietly(const std::string &path, const TextureColorspace &colorspace,
                 const std::string &layer, bool withAlpha, Texture &texture, std::string &error,
                 ImageMetadata *metadata) {
  const QuietStandardError quiet;
  return renderjob::readImageFile(path, colorspace, layer, withAlpha, texture, error, metadata);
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

/// Whether the progress bar may draw: not with --quiet, and only on a terminal.
bool showsProgress(const RenderOptions &o) { return !o.quiet && isatty(STDERR_FILENO) == 1; }

/// The rows of a band for an image `width` pixels wide: about 8 MiB of rendered floats.
int bandRows(int width) {
  constexpr std::size_t kBandBytes = std::size_t{8} << 20;
  return static_cast<int>(
      std::max<std::size_t>(1, kBandBytes / (static_cast<std::size_t>(width) * 3 * sizeof(float))));
}

/// The band work that compresses the bands on the render's workers (ImageFileOutput::encodeAhead),
/// and the rows of the bands to render: `rows` or a little more, a whole number of the format's
/// blocks and of tiles. No work when the format compresses in no blocks, or when bands of whole
/// blocks and tiles would be more than four times as high. `failed` is set when a part fails.
render::BandWork encodingWork(ImageFileOutput &file, int tileSize, int &rows,
                              std::atomic<bool> &failed) {
  render::BandWork work;
  const int block = file.blockRows();
  if (block <= 0 || tileSize <= 0)
    return work;
  const long long unit = std::lcm(static_cast<long long>(block), static_cast<long long>(tileSize));
  if (unit > 4LL * rows)
    return work;
  rows = static_cast<int>((rows + unit - 1) / unit * unit);
  work.partRows = block;
  work.run = [&file, &failed](int y, int n, const float *values, std::string &why) {
    const bool encoded = file.encodeAhead(y, n, values, why);
    if (!encoded)
      failed = true;
    return encoded;
  };
  return work;
}

/// Reports the render's warnings, unless --quiet.
void reportWarnings(const RenderOptions &o, const PreparedRender &prepared) {
  if (!o.quiet)
    for (const std::string &warning : prepared.warnings())
      report(warning);
}

/// --print-scene: the options' network as a scene file on standard output.
int printScene(const RenderOptions &o) {
  if (const std::string warning = renderjob::canvasPlan(o).warning; !warning.empty() && !o.quiet)
    report(warning);
  const std::string text =
      scene::printScene(renderjob::sceneFromOptions(o, true), renderjob::printedSceneHeader());
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout)
             ? 0
             : failure(std::string("--print-scene: cannot write to standard output: ") +
                       text::describeErrno(errno));
}

/// The output's format, from its name. Returns 0, or the exit status of a failure it reported.
int outputFormat(const RenderOptions &o, FileFormat &format) {
  std::string error;
  if (formatFromPath(o.output, format, error))
    return 0;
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
  format = FileFormat::Png;
  return 0;
}

/// Checks that every file the command is to write can be written.
int checkOutputs(const RenderOptions &o) {
  std::string error;
  if (o.frames.empty())
    return checkOutputFile(o.output, error) ? 0 : failure("--output: " + error);
  // A chunk's task checks its own frames only: the others' are other tasks'.
  const FramePattern pattern(o.output);
  for (const int frame : sequence::chunkOf(o.frames, o.chunk))
    if (!checkOutputFile(pattern.expand(frame), error))
      return failure("--output: " + error);
  return 0;
}

/// Fills a lane of a sequence: its network (of a copy of the scene), the images that change with
/// the frame, and its settings. The warnings are reported by the first lane only.
int makeFrameLane(const RenderOptions &o, const scene::Scene &described, FileFormat format,
                  FrameLane &lane, bool warn) {
  PreparedRender prepared;
  std::string error;
  renderjob::RenderPurpose purpose;
  purpose.format = format;
  purpose.sequence = true;
  if (const int status =
          renderjob::prepareRender(o, described, purpose, readQuietly, prepared, error);
      status != 0)
    return reported(status, error);
  // The first frame's size stands for the sequence's.
  if (warn)
    reportWarnings(o, prepared);
  lane.builder = prepared.builder;
  lane.factory = prepared.factory;
  lane.alpha = prepared.alpha;
  lane.settings = prepared.settings;
  lane.metadata = prepared.imageMetadata;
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
  s.frames = sequence::chunkOf(o.frames, o.chunk);
  s.chunk = o.chunk;
  s.listed = o.frames.size();
  s.output = o.output;
  s.format = output;
  s.keepGoing = o.keepGoing;
  s.threads = o.threads;
  s.samples = o.samples;
  s.width = o.width;
  s.plateWindows = o.plateWindows;
  s.height = o.height;
  // On a terminal the bar, elsewhere (a farm's log, a pipe) the log's lines; in JSON always the
  // lines.
  s.logFormat = o.logFormat.value_or(sequence::LogFormat::Text);
  s.progress = showsProgress(o) && s.logFormat == sequence::LogFormat::Text;
  s.logLines = !o.quiet && (isatty(STDERR_FILENO) != 1 || s.logFormat == sequence::LogFormat::Json);
  s.progressDelay = progressDelay();
  s.stats = o.stats;
  s.report = [](const std::string &line) { report(line); };
  s.recorded = renderjob::recordedSettings(described);
  bool first = true;
  return FrameSequence::run(s, [&](FrameLane &lane) {
    const bool warn = first;
    first = false;
    return makeFrameLane(o, described, output.format, lane, warn);
  });
}

/// Prints the --stats lines of a render written: the time spent writing its bytes, the file, and
/// what it records.
void printWriteStatistics(const PreparedRender &prepared, double seconds, std::uint64_t bytes) {
  const OutputSettings &output = prepared.output;
  colour::OutputEncoding encoding;
  std::string error;
  const bool encoded = output.encoding(encoding, error);
  std::fprintf(stderr, "write: %.3f s, %s, depth %s, %s%s, %llu bytes\n", seconds,
               formatName(output.format), depthName(output.depth),
               !encoded                    ? "?"
               : encoding.tag.name.empty() ? "data"
                                           : encoding.tag.name.c_str(),
               output.alpha ? ", with alpha" : "", static_cast<unsigned long long>(bytes));
  if (encoded)
    colour::currentContext().record("output " + encoding.describe());
  for (const std::string &line : colour::currentContext().records())
    std::fprintf(stderr, "colour: %s\n", line.c_str());
  std::fprintf(stderr, "metadata: %s (%s)\n", prepared.metadata.describe().c_str(),
               output.format == FileFormat::Jpeg  ? "JPEG holds none of it"
               : output.format == FileFormat::Exr ? "all of it in OpenEXR attributes"
               : output.format == FileFormat::Png ? "the text as PNG text chunks"
               : output.format == FileFormat::Dpx
                   ? "the transfer, colorimetric, frame rates, aspect and copyright in the DPX "
                     "header"
                   : "the text as TIFF tags and description");
  const sequence::ProcessUsage usage = sequence::processUsage();
  std::fprintf(stderr, "process: CPU %.2f s, peak memory %.1f MiB\n", usage.cpuSeconds,
               static_cast<double>(usage.peakBytes) / (1024.0 * 1024.0));
}

/// Renders the prepared render into the output file: band by band into the encoder as it
/// renders, and the encoded bytes into the output's temporary file as they come.
int renderToFile(const RenderOptions &o, const PreparedRender &prepared) {
  Renderer renderer(prepared.factory, prepared.settings);
  renderer.setAlpha(prepared.alpha);
  ProgressBar bar(stderr, showsProgress(o), progressDelay());
  std::string error;
  ImageFileOutput file;
  if (!file.open(o.output, prepared.settings.width, prepared.settings.height,
                 renderjob::withDisplayWindow(prepared.output, renderer), &prepared.metadata,
                 error))
    return failure("--output: " + error);
  bool writeFailed = false;
  std::atomic<bool> encodeFailed{false};
  RenderStatistics statistics;
  int rows = bandRows(prepared.settings.width);
  const render::BandWork work = encodingWork(file, prepared.settings.tileSize, rows, encodeFailed);
  const auto renderStart = std::chrono::steady_clock::now();
  const bool rendered = renderer.render(
      [&](int, int n, const float *rgb, std::string &why) {
        writeFailed = !file.writeRows(rgb, n, why);
        return !writeFailed;
      },
      rows, error, [&](std::uint64_t done, std::uint64_t total) { bar.update(done, total); },
      &statistics, work);
  bar.finish();
  if (!rendered)
    return failure((writeFailed || encodeFailed ? "--output: " : "render: ") + error);
  if (o.stats) {
    const double rate = statistics.seconds > 0.0
                            ? static_cast<double>(statistics.samples) / statistics.seconds
                            : 0.0;
    std::fprintf(stderr,
                 "render: %.3f s, %llu samples, %.0f samples/s; shading %.3f s on %d workers\n",
                 statistics.seconds, static_cast<unsigned long long>(statistics.samples), rate,
                 statistics.shadingSeconds, statistics.workers);
  }
  if (!file.close(error))
    return failure("--output: " + error);
  const std::uint64_t bytes = file.bytes();
  if (o.stats) {
    // The bands rendered first are encoded and written while the later ones render: the rest is
    // the time from the last rendered tile until the file is in place.
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();
    const ImageFileOutput::Times times = file.times();
    std::fprintf(
        stderr,
        "encode: %.3f s, %.3f s of it on the render's workers; %.3f s after the last tile\n",
        times.encoding + times.encodingAhead, times.encodingAhead,
        std::max(0.0, total - statistics.seconds));
    printWriteStatistics(prepared, times.writing, bytes);
  }
  return 0;
}

/// Renders one image of the scene `described` into the output file.
int renderImage(const RenderOptions &o, const scene::Scene &described, FileFormat format) {
  PreparedRender prepared;
  std::string error;
  renderjob::RenderPurpose purpose;
  purpose.format = format;
  if (const int status =
          renderjob::prepareRender(o, described, purpose, readQuietly, prepared, error);
      status != 0)
    return reported(status, error);
  if (o.stats && !prepared.builder->imagesRead().empty())
    std::fprintf(stderr, "read: %.3f s, %s\n", prepared.loadSeconds,
                 describeTextures(prepared.builder->imagesRead()).c_str());
  reportWarnings(o, prepared);
  return renderToFile(o, prepared);
}

int runParsed(const RenderOptions &o) {
  if (o.printScene)
    return printScene(o);
  if (o.serve)
    return serveCommand(o);
  installTemporaryFileCleanup();
  FileFormat format = FileFormat::Png;
  if (const int status = outputFormat(o, format); status != 0)
    return status;
  if (const int status = checkOutputs(o); status != 0)
    return status;
  std::string error;
  {
    // The colour config and the names of its spaces, display and view, before anything is read.
    OutputSettings output;
    if (const int status =
            renderjob::outputSettings(o, format, renderjob::holdsCoordinates(o), output, error);
        status != 0)
      return reported(status, error);
    if (const int status = renderjob::setUpColour(o, output, error); status != 0)
      return reported(status, error);
  }
  std::unique_ptr<scene::LoadedModule> module;
  if (const int status = renderjob::loadModule(o, module, error); status != 0)
    return reported(status, error);
  // Declared after the module: the networks and the scene's own modules go first.
  scene::Scene described;
  if (const int status = renderjob::describeScene(o, described, error); status != 0)
    return reported(status, error);
  if (!renderjob::checkOutputIsNoInput(o.output, o.frames, described, error))
    return reported(2, error);
  if (o.frames.empty())
    return renderImage(o, described, format);
  // The output settings every frame shares (each frame's alpha and frame are its own).
  OutputSettings output;
  if (const int status = renderjob::outputSettings(
          o, format, renderjob::holdsCoordinates(o, described), output, error);
      status != 0)
    return reported(status, error);
  return renderFrames(o, described, output);
}

} // namespace

int runRenderCommand(const std::vector<std::string> &args) {
  const renderjob::ParseResult parsed = renderjob::parseRenderOptions(args);
  switch (parsed.kind) {
  case renderjob::ParseResult::Help:
    std::fputs(parsed.message.c_str(), stdout);
    return 0;
  case renderjob::ParseResult::Version:
    std::printf("%s\n", parsed.message.c_str());
    return 0;
  case renderjob::ParseResult::UsageError:
    report(parsed.message);
    return 2;
  case renderjob::ParseResult::Run:
    break;
  }
  return runParsed(parsed.options);
}

} // namespace cli
