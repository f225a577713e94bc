// SPDX-License-Identifier: Apache-2.0
#include "renderjob/overwritten_input.h"

#include "imagefile/input_files.h"
#include "renderjob/frame_pattern.h"
#include "scene/scene_builder.h"

namespace renderjob {
namespace {

// Collects every image file name the scene's commands give to a file node, then looks up each name
// the render would write among them. All inputs are gathered before the first output is checked,
// since one frame's output may be another frame's input. The first match ends the search with an
// error.
std::string framed(const std::string &path, bool sequence, int frame) {
  return sequence ? path + " (frame " + std::to_string(frame) + ")" : path;
}

} // namespace

bool checkOutputIsNoInput(const std::string &output, const std::vector<int> &frames,
                          const scene::Scene &described, std::string &error) {
  const bool sequence = !frames.empty();
  imagefile::InputFiles inputs;
  for (const scene::SceneCommand &c : described.commands) {
    // Every name a file node is given, even one a later command replaces: none may be written.
    if (c.kind != scene::SceneCommand::Kind::SetAttr || c.plug.attribute != "fileTextureName" ||
        c.values.size() != 1 || c.values[0].text.empty())
      continue;
    const std::string path = scene::resolveScenePath(described.folder, c.values[0].text);
    const FramePattern pattern(path);
    // Without frames a pattern is not expanded: "plate.####.exr" is then compared as that literal
    // name.
    if (sequence && pattern.holds()) {
      for (const int frame : frames)
        inputs.add(pattern.expand(frame),
                   c.where + " " + framed(pattern.expand(frame), true, frame));
    } else {
      inputs.add(path, c.where + " " + path);
    }
  }
  if (inputs.size() == 0)
    return true;
  const FramePattern pattern(output);
  // Makes the loop below run once for a single image; its 0 reaches neither the path nor the
  // message, as `sequence` is false.
  const std::vector<int> single = {0};
  for (const int frame : sequence ? frames : single) {
    const std::string path = sequence ? pattern.expand(frame) : output;
    if (const std::string *input = inputs.find(path); input != nullptr) {
      error = "--output: " + framed(path, sequence, frame) + " is the same file as " + *input +
              ", an input of this render: refusing to write over it";
      return false;
    }
  }
  return true;
}

} // namespace renderjob
