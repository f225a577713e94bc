// SPDX-License-Identifier: Apache-2.0
#include "textures/image_texture_node.h"

#include "image/texture_sampling.h"
#include "textures/texture_node_support.h"

#include <host/Node.h>
#include <host/NodeType.h>
#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>

#include <new>

namespace textures {

// Gives a node's colour by looking up a texture, one UV at a time or for a whole array. setImage
// chooses the texture and filter that compute hands to lookUp, while lookUp and lookUpMany work
// from their arguments alone and must choose the same kind of sampling. While a capture target is
// set, compute records the UV it was given and returns a marker colour in place of a sample.
const MTypeId ImageTextureNode::id(0x7F011);
MObject ImageTextureNode::aUVCoord;
MObject ImageTextureNode::aOutColor;

void *ImageTextureNode::creator() { return new (std::nothrow) ImageTextureNode(); }

MStatus ImageTextureNode::initialize() { return addTextureAttributes(aUVCoord, aOutColor); }

bool ImageTextureNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error);
}

// The id test guards the static_cast, which does no check of its own.
ImageTextureNode *ImageTextureNode::of(host::Node *node) {
  if (node == nullptr || node->type().id != id)
    return nullptr;
  return static_cast<ImageTextureNode *>(node->userNode());
}

void ImageTextureNode::setImage(const image::Texture *image, TextureFilter filter) {
  // Only the pointer is stored, so the texture must outlive its use by compute. Null is accepted:
  // colour then reads as black and alpha as 1.
  image_ = image;
  filter_ = filter;
}

image::Rgb ImageTextureNode::lookUp(const image::Texture *image, TextureFilter filter,
                                    bool alphaPass, float u, float v) {
  const bool nearest = filter == TextureFilter::Nearest;
  // Non-null only when there is an image, which is why the premultiplied() test further down needs
  // no null check.
  const image::Texture *alpha = image != nullptr ? image->alpha() : nullptr;
  // Alpha comes from the separate alpha texture if there is one, else from the image's coverage,
  // else it is 1.
  if (alphaPass) {
    if (alpha != nullptr)
      return nearest ? image::sampleNearest(*alpha, u, v) : image::sampleBilinear(*alpha, u, v);
    if (image != nullptr) {
      const float covered = image::sampleCoverage(*image, u, v, nearest);
      return {covered, covered, covered};
    }
    return {1.0f, 1.0f, 1.0f};
  }
  // Colour not yet multiplied by its alpha is sampled together with it. A premultiplied image
  // takes the plain path below, or alpha would be applied twice.
  if (alpha != nullptr && !image->premultiplied())
    return nearest ? image::samplePremultipliedNearest(*image, *alpha, u, v)
                   : image::samplePremultipliedBilinear(*image, *alpha, u, v);
  if (image != nullptr)
    return nearest ? image::sampleNearest(*image, u, v) : image::sampleBilinear(*image, u, v);
  return {0.0f, 0.0f, 0.0f};
}

// `uv` holds `count` interleaved pairs, so point i is at uv[2 * i] and uv[2 * i + 1], and `out`
// needs room for `count` results. A change to the branches of lookUp belongs here too.
void ImageTextureNode::lookUpMany(const image::Texture *image, TextureFilter filter, bool alphaPass,
                                  const float *uv, std::size_t count, image::Rgb *out) {
  const bool nearest = filter == TextureFilter::Nearest;
  const image::Texture *alpha = image != nullptr ? image->alpha() : nullptr;
  if (alphaPass && alpha != nullptr) {
    (nearest ? image::sampleNearestMany : image::sampleBilinearMany)(*alpha, uv, count, out);
  } else if (alphaPass || image == nullptr) {
    // Coverage, or no image: rare in a sequence's frames, one lookup at a time.
    for (std::size_t i = 0; i < count; ++i)
      out[i] = lookUp(image, filter, alphaPass, uv[2 * i], uv[2 * i + 1]);
  } else if (alpha != nullptr && !image->premultiplied()) {
    (nearest ? image::samplePremultipliedNearestMany
             : image::samplePremultipliedBilinearMany)(*image, *alpha, uv, count, out);
  } else {
    (nearest ? image::sampleNearestMany : image::sampleBilinearMany)(*image, uv, count, out);
  }
}

MStatus ImageTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  return computeTextureColour(plug, data, aUVCoord, aOutColor, "file", [this](float u, float v) {
    // Tested first, so a capture reads no texture. There is one slot: a later evaluation
    // overwrites the UV of an earlier one.
    if (capture_ != nullptr) {
      capture_->u = u;
      capture_->v = v;
      // The index travels in the middle component between two marks; a float holds whole numbers
      // exactly up to 16777216.
      return MFloatVector(kCaptureMark, static_cast<float>(captureIndex_), kCaptureMark);
    }
    const image::Rgb c = lookUp(image_, filter_, alphaPass_, u, v);
    return MFloatVector(c.r, c.g, c.b);
  });
}

} // namespace textures
