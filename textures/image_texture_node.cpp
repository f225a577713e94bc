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

const MTypeId ImageTextureNode::id(0x7F011);
MObject ImageTextureNode::aUVCoord;
MObject ImageTextureNode::aOutColor;

void *ImageTextureNode::creator() { return new (std::nothrow) ImageTextureNode(); }

MStatus ImageTextureNode::initialize() { return addTextureAttributes(aUVCoord, aOutColor); }

bool ImageTextureNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error);
}

ImageTextureNode *ImageTextureNode::of(host::Node *node) {
  if (node == nullptr || node->type().id != id)
    return nullptr;
  return static_cast<ImageTextureNode *>(node->userNode());
}

void ImageTextureNode::setImage(const image::Texture *image, TextureFilter filter) {
  image_ = image;
  filter_ = filter;
}

MStatus ImageTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  return computeTextureColour(plug, data, aUVCoord, aOutColor, "file", [this](float u, float v) {
    const bool nearest = filter_ == TextureFilter::Nearest;
    image::Rgb c = {0.0f, 0.0f, 0.0f};
    const image::Texture *alpha = image_ != nullptr ? image_->alpha() : nullptr;
    if (alphaPass_) {
      if (alpha != nullptr) {
        c = nearest ? image::sampleNearest(*alpha, u, v) : image::sampleBilinear(*alpha, u, v);
      } else if (image_ != nullptr) {
        const float covered = image::sampleCoverage(*image_, u, v, nearest);
        c = {covered, covered, covered};
      } else {
        c = {1.0f, 1.0f, 1.0f};
      }
    } else if (alpha != nullptr && !image_->premultiplied()) {
      c = nearest ? image::samplePremultipliedNearest(*image_, *alpha, u, v)
                  : image::samplePremultipliedBilinear(*image_, *alpha, u, v);
    } else if (image_ != nullptr) {
      c = nearest ? image::sampleNearest(*image_, u, v) : image::sampleBilinear(*image_, u, v);
    }
    return MFloatVector(c.r, c.g, c.b);
  });
}

} // namespace textures
