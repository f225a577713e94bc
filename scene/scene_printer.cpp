// SPDX-License-Identifier: Apache-2.0
#include "scene/scene_printer.h"

namespace scene {
namespace {

// Turns a scene's commands back into text in their stored order, after any header lines written as
// comments. Each command kind has its own layout in the switch, and the shared ending is added
// after it. Plugin paths are quoted whatever they hold, while attribute values pass through word,
// which quotes and escapes just those marked as quoted. Names, types and plugs are written as they
// are.
std::string escapedString(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        // Other control characters (a NUL cannot be in a string) as \xHH.
        static const char hex[] = "0123456789abcdef";
        // Going through unsigned char keeps the value within 0 to 255, so both hex indexes stay
        // below 16; byte 0x1b gives the digits 1 and b.
        const unsigned u = static_cast<unsigned char>(c);
        out += "\\x";
        out += hex[u >> 4];
        out += hex[u & 15];
      } else {
        out += c;
      }
    }
  }
  return out + "\"";
}

std::string word(const SceneWord &w) { return w.quoted ? escapedString(w.text) : w.text; }

} // namespace

std::string printScene(const Scene &scene, const std::string &header) {
  std::string text;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find('\n', start);
    if (end == std::string::npos)
      end = header.size();
    text += "// " + header.substr(start, end - start) + "\n";
    // Steps over the newline. A header of "a\n" gives one comment line, since start then equals
    // the size and the loop ends; an empty header gives none.
    start = end + 1;
  }
  for (const SceneCommand &c : scene.commands) {
    switch (c.kind) {
    case SceneCommand::Kind::LoadPlugin:
      text += "loadPlugin " + escapedString(c.path);
      break;
    case SceneCommand::Kind::CreateNode:
      text += "createNode " + c.type + (c.name.empty() ? "" : " -n " + c.name);
      break;
    case SceneCommand::Kind::SetAttr:
      text += "setAttr " + c.plug.text();
      for (const SceneWord &value : c.values)
        text += " " + word(value);
      break;
    case SceneCommand::Kind::ConnectAttr:
      text += "connectAttr " + c.plug.text() + " " + c.destination.text();
      break;
    case SceneCommand::Kind::DisconnectAttr:
      text += "disconnectAttr " + c.plug.text() + " " + c.destination.text();
      break;
    case SceneCommand::Kind::Shade:
      text += "shade " + c.plug.text();
      break;
    }
    text += ";\n";
  }
  return text;
}

} // namespace scene
