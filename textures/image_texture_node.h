// SPDX-License-Identifier: Apache-2.0
#pragma once

// The "file" texture node type of the stand-in host: an image in memory, looked up.

#include "image/texture.h"
#include "image/texture_sampling.h"
#include "textures/texture_filter.h"

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <cstddef>
#include <string>

namespace host {
class Node;
}

namespace textures {

/// The stand-in host's image file texture, type "file" (id 0x7F011): "outColor" is an in-memory
/// image looked up at the node's own "uvCoord" with sampleNearest or sampleBilinear. The node does
/// not read files: the renderer reads the image (and its alpha) and hands it over host-side
/// (setImage) after creating the node, and keeps it alive and unchanged while the node exists. Many
/// nodes, on many threads, may share one image. Without an image "outColor" is black. compute
/// changes nothing but the data block.
class ImageTextureNode : public MPxNode {
public:
  /// Computes "outColor" (or one of its components); other plugs answer kUnknownParameter.
  MStatus compute(const MPlug &plug, MDataBlock &data) override;

  /// The image to sample (null for none) and the lookup. Not for use during an evaluation.
  void setImage(const image::Texture *image, TextureFilter filter);
  /// Whether "outColor" is the image's alpha, grey (for an image without one its coverage,
  /// sampleCoverage: 1 where its texels are, 0 in its display window beyond them; 1 for no
  /// image), instead of
  /// its colour; an image with alpha otherwise gives its colour premultiplied (looked up as
  /// samplePremultiplied* does). Not for use during an evaluation.
  void setAlphaPass(bool alphaPass) { alphaPass_ = alphaPass; }

  /// What the node was given: its image (null for none), lookup and pass.
  const image::Texture *image() const { return image_; }
  TextureFilter filter() const { return filter_; }
  bool alphaPass() const { return alphaPass_; }

  /// The colour "outColor" has at (u, v) for a node with these settings: every lookup of the
  /// type goes through here, so a caller that replays a node's lookups gets its very bits.
  static image::Rgb lookUp(const image::Texture *image, TextureFilter filter, bool alphaPass,
                           float u, float v);

  /// lookUp at many pairs: out[i] is lookUp(image, filter, alphaPass, u_i, v_i) bit for bit, the
  /// pairs 2 * `count` floats at uv, u0, v0, u1, v1, ...
  static void lookUpMany(const image::Texture *image, TextureFilter filter, bool alphaPass,
                         const float *uv, std::size_t count, image::Rgb *out);

  /// Where a capturing node records the pair of its last lookup.
  struct Capture {
    float u = 0.0f, v = 0.0f;
  };
  /// The colour a capturing node gives in place of its lookup: (kCaptureMark, index,
  /// kCaptureMark), which no lookup of a texture gives.
  static constexpr float kCaptureMark = -3.0e38f;
  /// Makes "outColor" record each lookup's pair in `capture` and give the mark of `index` instead
  /// of the lookup (null: look up again). Not for use during an evaluation.
  void setCapture(Capture *capture, int index) {
    capture_ = capture;
    captureIndex_ = index;
  }

  static void *creator();
  static MStatus initialize();
  /// Registers the type with the host once per process; see registerTextureType.
  static bool registerType(std::string &error);
  /// The node class behind a host node of this type; null for a node of any other type.
  static ImageTextureNode *of(host::Node *node);

  static constexpr const char *kTypeName = "file";
  static const MTypeId id;
  static MObject aUVCoord;
  static MObject aOutColor;

private:
  const image::Texture *image_ = nullptr;
  TextureFilter filter_ = TextureFilter::Bilinear;
  bool alphaPass_ = false;
  Capture *capture_ = nullptr;
  int captureIndex_ = 0;
};

} // namespace textures
