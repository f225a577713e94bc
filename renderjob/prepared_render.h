// SPDX-License-Identifier: Apache-2.0
#pragma once

// A prepared render: from the user's options to the renderer's and the encoder's settings, for
// every front end.

#include "image/texture.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_format.h"
#include "render/renderer.h"
#include "renderjob/render_options.h"
#include "scene/loaded_module.h"
#include "scene/scene.h"
#include "scene/scene_builder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace renderjob {

/// The one way from a user's options to what the renderer and the encoder need: the module
/// loaded, the scene to render, and the prepared render (its network built against the host, its
/// render and output settings, what its output records, and the warnings the user is owed). The
/// command, its sequences and the preview server each call these, and differ only in where the
/// images come from (an ImageSource of their own) and in how they report: nothing here prints.
///
/// Each function that can fail returns 0, or the exit status the command gives the failure (1 a
/// failure, 2 the user's input to mend: a scene file that does not read or build, a combination
/// found only once the scene is read) with a one-line `error` naming the option or file.

/// Reads the image file at `path` for a file node, as `colorspace` says, the colour of its
/// `layer` ("" for the channels without a layer name), with its alpha when
/// `withAlpha`, and its metadata into `metadata` when not null. False, with a one-line `error`
/// naming the file. The command reads files (and silences the libraries' own messages); the
/// preview hands out the files it read at start.
using ImageSource =
    std::function<bool(const std::string &path, const image::TextureColorspace &colorspace,
                       const std::string &layer, bool withAlpha, image::Texture &texture,
                       std::string &error, imagefile::ImageMetadata *metadata)>;

/// An ImageSource that gives textures it holds already, shared with the render instead of copied
/// into it (the preview's files read at start, for every request): never for a sequence.
using SharedImageSource = std::function<bool(
    const std::string &path, const image::TextureColorspace &colorspace, const std::string &layer,
    bool withAlpha, std::shared_ptr<const image::Texture> &texture, std::string &error,
    imagefile::ImageMetadata *metadata)>;

/// Reads image files as they are, through readTextureFile.
bool readImageFile(const std::string &path, const image::TextureColorspace &colorspace,
                   const std::string &layer, bool withAlpha, image::Texture &texture,
                   std::string &error, imagefile::ImageMetadata *metadata);

/// Loads the module of `options` (--module, else defaultModulePath) into `module`; with the
/// options' own network (no --scene) it must register the "radialWarp" node type.
int loadModule(const RenderOptions &options, std::unique_ptr<scene::LoadedModule> &module,
               std::string &error);

/// The scene to render: the --scene file's, or the one the options describe (sceneFromOptions).
int describeScene(const RenderOptions &options, scene::Scene &described, std::string &error);

/// Whether the rendered values are coordinates, data never colour-encoded: the options' network
/// with a uv texture, or a scene with a uv node.
bool holdsCoordinates(const RenderOptions &options, const scene::Scene &described);

/// The output settings of `options` for a file in `format` (of `coordinates`, or colour): its
/// depth, colour space and encoding threads. Fails (status 2) for an sRGB output of coordinates.
int outputSettings(const RenderOptions &options, imagefile::FileFormat format, bool coordinates,
                   imagefile::OutputSettings &output, std::string &error);

/// What the caller of prepareRender renders, beyond the options.
struct RenderPurpose {
  /// The output's format: from its file's name, or the preview's request.
  imagefile::FileFormat format = imagefile::FileFormat::Png;
  /// One frame of a sequence: an image named with a frame pattern is a one-texel placeholder
  /// until the frame's own is read (see FrameLane); the alpha's networks are made whatever the
  /// placeholders hold, since a frame's alpha is known only once its images are read.
  bool sequence = false;
  /// Whether the output may carry the textures' alpha (--alpha keep, in a format that holds one,
  /// of colour rather than coordinates); the preview's images never do.
  bool alpha = true;
};

/// A render ready to run: the loaded scene and the networks it makes, and everything the
/// options say about the image and its file. Copies share the loaded scene.
struct PreparedRender {
  /// The scene, loaded: its modules and images, which every network built from it uses.
  std::shared_ptr<scene::SceneBuilder> builder;
  render::NetworkFactory factory;
  /// The alpha's networks (Renderer::setAlpha), or empty when the output holds no alpha.
  render::NetworkFactory alpha;
  /// The image's size without --size: the first file node's image's frame, or 512x512.
  int imageWidth = 512, imageHeight = 512;
  /// Whether the rendered values are coordinates (the scene holds a uv texture): data, never
  /// colour-encoded.
  bool coordinates = false;
  /// The warnings of the scene's warp nodes whose coefficients fold the image (foldWarning), and
  /// of an options' canvas on which the inverse cannot cover the plate (canvasPlan).
  std::vector<std::string> foldWarnings;
  /// Seconds that loading the scene took, its images read.
  double loadSeconds = 0.0;
  /// The metadata of the first image (the one imageWidth shows) as read.
  imagefile::ImageMetadata imageMetadata;

  // Set from the options by applyOptions:
  render::RenderSettings settings;  ///< size, samples, threads, overscan
  imagefile::OutputSettings output; ///< format, depth, colour space, data, alpha, threads
  /// What the output records: the first image's metadata and the node's settings.
  imagefile::ImageMetadata metadata;

  /// The fold warnings and the frame warning of the output (displayWindowWarning), in that order.
  std::vector<std::string> warnings() const;
};

/// Loads the scene `described` for `options` (images through `images`) and prepares its render
/// (applyOptions). The scene builder's error is returned with status 2 for a scene file, 1 for
/// the options' own network.
int prepareRender(const RenderOptions &options, const scene::Scene &described,
                  const RenderPurpose &purpose, const ImageSource &images, PreparedRender &out,
                  std::string &error);

/// prepareRender with images that are shared, not read (not for a sequence).
int prepareRender(const RenderOptions &options, const scene::Scene &described,
                  const RenderPurpose &purpose, const SharedImageSource &images,
                  PreparedRender &out, std::string &error);

/// What retargetRender did.
enum class Retarget {
  Done,    ///< the render and its renderer's networks have the new values
  Rebuild, ///< the scene makes another network: prepare the render afresh
};

/// Gives `render` (from prepareRender, its networks those `renderer` built of its builder, for
/// the same purpose) the scene `described` of `options` for an output in `format`, when that scene
/// makes the same network with other values (scene::SceneBuilder::sameNetwork): the renderer's
/// networks get the new values, the builder takes them, and the warnings, settings, output
/// settings and metadata are what prepareRender would make of `described`, so the renderer then
/// renders the pixels a fresh one would. Rebuild when the network differs or a network refuses a
/// value (a fresh preparation reports it). Else as applyOptions.
int retargetRender(const RenderOptions &options, const scene::Scene &described,
                   imagefile::FileFormat format, PreparedRender &render, render::Renderer &renderer,
                   Retarget &done, std::string &error);

/// Sets the render's settings, output settings (outputSettings) and metadata from `options` for
/// an output in `format`, keeping its loaded scene: a preview's request on a scene loaded once.
int applyOptions(const RenderOptions &options, imagefile::FileFormat format, PreparedRender &render,
                 std::string &error);

} // namespace renderjob
