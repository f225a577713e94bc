// SPDX-License-Identifier: Apache-2.0
#pragma once

// Sequences: renders of one network for every frame of --frames, each frame's images read and its
// file written while the next renders.

#include "image/texture.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_format.h"
#include "render/lookup_plan.h"
#include "render/renderer.h"
#include "renderjob/frame_pattern.h"
#include "scene/scene_builder.h"
#include "sequence/frame_list.h"
#include "sequence/sequence_log.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cli {

using image::Image;
using image::Texture;
using image::TextureColorspace;
using imagefile::OutputSettings;
using render::NetworkFactory;
using render::Renderer;
using render::RenderSettings;

/// An image of a network that changes with the frame: the file name with its frame pattern, how
/// it is read, where the command or scene names it (for errors), and how a frame's texels take
/// the place of the ones the networks sample.
struct FrameImage {
  std::string path;
  TextureColorspace colorspace = TextureColorspace::Auto;
  std::string layer;
  std::string where;
  std::function<void(Texture &)> swapIn;
};

/// One lane of a sequence: a network and its images, and the renderer (made by FrameSequence)
/// whose workers build their networks once and render frame after frame. Members go in reverse
/// order: the renderer (its networks) before the images they sample.
struct FrameLane {
  std::shared_ptr<scene::SceneBuilder> builder; ///< the scene, with its images
  std::vector<FrameImage> images;               ///< those that change with the frame
  /// The image whose size is the frame's (the first file's), or null: the render's fixed size.
  const Texture *sizeSource = nullptr;
  /// The metadata of the frame's first image (the one sizeSource shows), which its output is
  /// written with; -1, or the index in `images` of that image when it changes with the frame.
  imagefile::ImageMetadata metadata;
  int metadataImage = -1;
  NetworkFactory factory;
  /// The alpha's networks (see Renderer::setAlpha), or empty when the output holds no alpha. A
  /// frame is rendered and written with alpha when any of its images has one (builder->hasAlpha),
  /// so each frame's file is the single-frame command's; the images are then read with theirs.
  NetworkFactory alpha;
  RenderSettings settings; ///< its threads are set by FrameSequence
  std::unique_ptr<Renderer> renderer;
  /// Renders the renderer's frames, from the lookup plan once it is trusted (made by
  /// FrameSequence).
  std::unique_ptr<render::LookupPlan> plan;
};

/// Renders the frames of a sequence in one process. Each lane renders the frames it takes in
/// turn; while one frame renders, the lane reads the next frame's images and encodes and writes
/// the frame before, so reading, rendering and writing overlap. Small frames run in several lanes
/// at once, dividing the threads between them. Each frame's file is the one the single-frame
/// command writes for it. Before the first frame renders, every frame's files are checked
/// (sequence::checkInputs). A frame that cannot be read, rendered or written is reported as one
/// line naming it; without keepGoing no further frame starts (frames in flight are completed and
/// written, so every file written is whole), with it the others go on and the failed frames are
/// listed at the end. The log (sequence::SequenceLog) says what is to be done, each frame as it
/// lands, and what was done.
class FrameSequence {
public:
  struct Settings {
    std::vector<int> frames;
    std::string output; ///< with a frame pattern
    OutputSettings format;
    bool keepGoing = false;
    int threads = 0;           ///< all lanes together; 0 = all cores
    int samples = 1;           ///< per pixel side, to size the lanes
    int width = 0, height = 0; ///< a fixed size, or 0x0: each frame's sizeSource
    /// Each frame written with its plate's (sizeSource's) display and data windows.
    bool plateWindows = false;
    bool progress = false; ///< draw the progress bar (frames done, time left) on standard error
    /// Write the log's progress lines (the first, one per frame, the last) on standard error, in
    /// `logFormat`; its errors are written in that format whatever this says.
    bool logLines = false;
    sequence::LogFormat logFormat = sequence::LogFormat::Text;
    std::string program = "radialwarp-render"; ///< the log's text lines start with it
    /// The chunk `frames` are of a list of `listed` frames (0/0: the whole list), for the log.
    sequence::Chunk chunk;
    std::size_t listed = 0;
    /// Check every frame's files (headers only) before the first frame renders: frames whose
    /// files are missing or bad are each reported, and then none is rendered, or with keepGoing
    /// the others are.
    bool checkInputs = true;
    std::chrono::milliseconds progressDelay{1000}; ///< how long before the bar appears
    bool stats = false;                            ///< print the sequence's time and rate when done
    /// Attributes every frame's file records beside its plate's metadata (the node's settings).
    imagefile::ImageMetadata recorded;
    /// Writes one line of the command's to standard error ("radialwarp-render: ...").
    std::function<void(const std::string &)> report;
  };

  /// Fills a lane but for its renderer; returns 0, or the exit status of a failure it reported
  /// (the network cannot be built: no frame's fault, the command fails).
  using LaneMaker = std::function<int(FrameLane &lane)>;

  /// Renders every frame; returns the exit status: 0 when every frame was written, 1 when one was
  /// not, or the status of a lane that could not be made.
  static int run(const Settings &settings, const LaneMaker &makeLane);
};

} // namespace cli
