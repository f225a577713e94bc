// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scene printer: commands written back as scene text.

#include "scene/scene.h"

#include <string>

namespace scene {

/// Writes a scene as text that parseScene reads back to the same commands: one command a line,
/// each ended by ';', strings double-quoted with their escapes. `header` lines, if any, come first
/// as comments.
std::string printScene(const Scene &scene, const std::string &header = {});

} // namespace scene
