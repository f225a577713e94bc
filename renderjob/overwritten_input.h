// SPDX-License-Identifier: Apache-2.0
#pragma once

// The check that a render's output is none of its inputs.

#include "scene/scene.h"

#include <string>
#include <vector>

namespace renderjob {

/// Whether a render would write over one of its own inputs: `output` (with `frames`, a name with
/// a frame pattern, expanded for each of them) against every image file `described` names (the
/// options' network or a scene file: textures and fill textures; with `frames`, names with a
/// frame pattern expanded for every frame, so that frame 0's output that is frame 10's plate is
/// found). Files are compared as InputFiles compares them: the same device and inode, or the
/// same resolved path for names that do not exist. False, with the one-line message of the usage
/// error (starting "--output: "), when an output is an input; checked before anything is read or
/// rendered.
bool checkOutputIsNoInput(const std::string &output, const std::vector<int> &frames,
                          const scene::Scene &described, std::string &error);

} // namespace renderjob
