// SPDX-License-Identifier: Apache-2.0
#pragma once

// radialwarp-render's options: what the user asked for, as parsed from a command line or a preview
// request.

#include "colour/colour_context.h"
#include "image/texture.h"
#include "imagefile/output_format.h"
#include "radial/canvas.h"
#include "radial/radial_model.h"
#include "sequence/frame_list.h"
#include "sequence/sequence_log.h"
#include "textures/texture_filter.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace renderjob {

/// Where a texture comes from: the built-in checker() pattern, the built-in "uv" texture (the
/// sampled pair as red and green, 1 as blue: ST maps) or an image file. A file named like a
/// built-in is given with a path ("./uv").
struct TextureSource {
  enum class Kind { Checker, File, Uv };
  Kind kind = Kind::Checker;
  std::string path; ///< the image file when kind == File
};

/// The settings of one radialwarp-render run. Defaults are those of the command line.
struct RenderOptions {
  std::string output;
  TextureSource texture;
  /// Output size; 0x0 means unset: the texture's own size, or 512x512 for the checker.
  int width = 0, height = 0;
  double firstOrder = radial::kNodeFirstOrder;
  double secondOrder = radial::kNodeSecondOrder;
  /// The fill colour outside the warped texture; unset leaves the node's own default.
  std::optional<std::array<double, 3>> fill;
  /// A texture used as fill instead of a colour; excludes `fill`.
  std::optional<TextureSource> fillTexture;
  bool work = true;
  textures::TextureFilter filter = textures::TextureFilter::Bilinear;
  int samples = 1;        ///< samples x samples per pixel, 1..16
  int threads = 0;        ///< 0 = all cores, else 1..1024
  std::string modulePath; ///< empty = the module built beside the executable
  bool stats = false;
  bool quiet = false;
  /// Render the inverse of the warp (the texture at the pair the warp carries onto each pixel).
  bool inverse = false;
  /// --canvas: the square of the plate the node's texture space spans (radial/canvas.h), placed
  /// by place2dTexture nodes around the warp; unset: the frame, with no placement. With
  /// `inverse`, the canvas is made as large as the inverse needs to cover the whole plate.
  std::optional<radial::CanvasKind> canvas;
  /// A scene file (or "-" for standard input) describing the network, instead of the options
  /// that build the preview network; empty for none.
  std::string scenePath;
  /// Print the scene the network's options describe instead of rendering.
  bool printScene = false;
  /// Serve the preview page (see docs/preview.md) instead of rendering a file: the options are
  /// its initial state. `port` 0 takes any free port.
  bool serve = false;
  int port = 8765;
  std::string listen = "127.0.0.1";
  /// The image covers uv from -overscan to 1 + overscan on both axes; 0 to 1.
  double overscan = 0.0;
  /// --overscan Wpx or WxHpx: whole pixels beyond the frame at each side, across and down (0x0:
  /// none; `overscan` is then 0). Without --size the image is the frame's size and these around.
  std::pair<int, int> overscanPixels{0, 0};
  /// --windows plate: each output has its texture's display and data windows (the render covers
  /// the data window); frame (false, the default): the output is the frame, with any overscan.
  bool plateWindows = false;
  /// --frames: the frames of a sequence, in order (empty: one image). The output, and any texture
  /// file name, holds a frame pattern (see FramePattern) that each frame's number replaces.
  std::vector<int> frames;
  /// --keep-going: a frame that fails does not stop the others.
  bool keepGoing = false;
  /// --chunk K/N: only the K-th of N contiguous chunks of `frames` is rendered (sequence::chunkOf).
  sequence::Chunk chunk;
  /// --log-format: how a sequence's log is written (unset: text).
  std::optional<sequence::LogFormat> logFormat;

  // Image formats and colour. The output's format comes from its extension.
  std::optional<imagefile::OutputDepth>
      depth; ///< --depth; unset: the format's default (defaultDepth)
  image::TextureColorspace textureColorspace =
      image::TextureColorspace::Auto; ///< --texture-colorspace
  /// --layer: the layer of the texture files whose channels are the colour (NAME.R, NAME.G,
  /// NAME.B, NAME.A); "" for the channels without a layer name.
  std::string layer;
  imagefile::OutputColorspace outputColorspace =
      imagefile::OutputColorspace::Auto; ///< --output-colorspace
  /// --display, --view: write the output through a display and view of the config instead of
  /// in a colour space; empty for none.
  std::string display, view;
  /// --exposure (stops) and --gamma: a viewer's, for a review image through --display/--view.
  double exposure = 0.0, gamma = 1.0;
  /// --ocio-config (empty: $OCIO, else the shipped config) and --colour-exact.
  colour::ColourOptions colour;
  /// --alpha keep|drop: whether textures' alpha is read and the output gets one (where its format
  /// holds one and it is not coordinates); drop renders as if the textures had none.
  bool keepAlpha = true;
};

/// True when the texture or the fill texture is "uv": the output holds coordinates (data), which
/// are written as they are, never colour-encoded.
bool holdsCoordinates(const RenderOptions &options);

struct ParseResult {
  enum Kind { Run, Help, Version, UsageError };
  Kind kind = Run;
  /// Help: the help text; Version: the version line; UsageError: one line naming the option.
  std::string message;
  RenderOptions options; ///< complete only when kind == Run
};

/// Parses the arguments of radialwarp-render (argv[1..]) with CLI11; touches no file and no
/// process state, so it also reads options that come from elsewhere than a command line, as a
/// list of "--name=value" arguments. Options take their value after '=' or as the next argument,
/// whatever that holds (`--size=64x32`, `--size 64x32`, `-o FILE`, `-oFILE`, `-o -file.png`); a
/// repeated option keeps its last value; -h/--help gives Help and --version Version unless an
/// error comes first (CLI11 checks every value before it looks at the help flag). Numbers use the
/// C locale's syntax whatever the process locale is. The output's extension must name a format
/// the renderer writes, and --depth a depth that format holds. --scene excludes the options that
/// build the network (--texture, --fill, --fill-texture, --first-order, --second-order, --work,
/// --filter, --inverse, --texture-colorspace, --layer); --print-scene and --serve need no --output
/// (and
/// --serve takes none); --port and --listen need --serve. An unknown
/// option, or a word outside an option's closed set, is reported with the nearest known one. An
/// output with a frame pattern needs --frames, and --frames (and --keep-going) an output with one.
ParseResult parseRenderOptions(const std::vector<std::string> &args);

/// `options` as arguments, each option that has a value in its "--name=value" spelling (a flag
/// that is on as "--name"): what parseRenderOptions reads back as the same options. Options that
/// are unset (no fill, no --size, no --depth, ...) are left out, and so are those a combination
/// refuses (the network's options with a scene, --port and --listen without --serve). Numbers
/// are written as the shortest text that reads back as the same double (text::formatDecimal).
std::vector<std::string> toArguments(const RenderOptions &options);

/// "checker", "uv" or the file's path: a texture as --texture names it.
std::string textureArgument(const TextureSource &source);

/// The usage text printed for --help: every option with its default.
std::string renderHelpText();

/// "radialwarp-render <version>".
std::string renderVersionText();

} // namespace renderjob
