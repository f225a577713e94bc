// SPDX-License-Identifier: Apache-2.0
#pragma once

// Scenes: commands in the host's own syntax, as parsed from scene text.

#include <string>
#include <vector>

namespace scene {

/// One argument of a scene command as written: its text, and whether it was a double-quoted
/// string (whose escapes are already resolved in `text`).
struct SceneWord {
  std::string text;
  bool quoted = false;
};

/// A plug as a scene names it: "NODE.ATTRIBUTE".
struct PlugName {
  std::string node;
  std::string attribute;

  std::string text() const { return node + "." + attribute; }
};

/// One command of a scene, with the place it came from for messages.
struct SceneCommand {
  enum class Kind { LoadPlugin, CreateNode, SetAttr, ConnectAttr, DisconnectAttr, Shade };
  Kind kind = Kind::CreateNode;
  /// Where the command stands: "FILE:LINE" for a scene file, or whatever the command's author
  /// chose (the command line names the option that made it). Messages start with it.
  std::string where;

  std::string path;              ///< LoadPlugin: the module, as written
  std::string type;              ///< CreateNode: the node type
  std::string name;              ///< CreateNode: the name; empty lets the host name it
  PlugName plug;                 ///< SetAttr, Shade: the plug; ConnectAttr, DisconnectAttr: source
  PlugName destination;          ///< ConnectAttr, DisconnectAttr
  std::vector<SceneWord> values; ///< SetAttr: the value's words
};

/// A shading network described in the host's command syntax (see docs/scenes.md): commands run in
/// order by SceneBuilder.
struct Scene {
  /// What messages call the scene as a whole ("FILE", "<stdin>"), e.g. for a missing shade.
  std::string source;
  /// The folder relative paths (modules, image files) are taken from; empty for the current one.
  std::string folder;
  std::vector<SceneCommand> commands;
};

} // namespace scene
