// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scene parser: scene text read into commands.

#include "scene/scene.h"

#include <cstddef>
#include <string>

namespace scene {

/// The largest scene text read (a file or standard input), in bytes.
constexpr std::size_t kMaxSceneBytes = 16u << 20;

/// Reads scene text into commands. The syntax (docs/scenes.md): a command ends at ';' or at the
/// end of its line; "//" starts a comment running to the end of the line; words are separated by
/// spaces or tabs; a double-quoted string is one word, on one line, with the escapes \" \\ \n \t
/// and \xHH (any byte but NUL). A UTF-8 byte-order mark at the start of the text is skipped.
/// The commands:
///   loadPlugin PATH
///   createNode TYPE [-n|-name NAME]
///   setAttr [-type T] NODE.ATTR VALUE...
///   connectAttr NODE.ATTR NODE.ATTR
///   disconnectAttr NODE.ATTR NODE.ATTR
///   shade NODE.ATTR
/// Only the form is checked here: what the names refer to and whether values fit their attributes
/// is SceneBuilder's part. Each command's `where` is "SOURCE:LINE". False, with `error` set to one
/// line "SOURCE:LINE: what is wrong", at the first malformed command (an unterminated string is
/// reported on the line where it starts).
bool parseScene(const std::string &text, const std::string &source, const std::string &folder,
                Scene &out, std::string &error);

/// Reads and parses a scene file, or standard input for "-" (named "<stdin>" in messages, with
/// relative paths taken from the current folder; a file's are taken from its own folder). False,
/// with `error` set to one line naming the file, when it cannot be read, is larger than
/// kMaxSceneBytes or does not parse.
bool readSceneFile(const std::string &path, Scene &out, std::string &error);

} // namespace scene
