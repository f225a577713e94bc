// SPDX-License-Identifier: Apache-2.0
#pragma once

// The programs' colour context: which OpenColorIO config they use, loaded when first needed.

#include "colour/colour_config.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace colour {

/// How the programs choose their OpenColorIO config and its processors.
struct ColourOptions {
  /// --ocio-config: the config file; empty for $OCIO, else the config shipped with the project.
  std::string configPath;
  /// --colour-exact: OpenColorIO's lossless processors instead of its optimised ones.
  bool exact = false;
};

/// The config a program works with, loaded only when something needs it: the shipped config's
/// default spaces (its sRGB texture space and scene_linear, which are today's sRGB and linear)
/// are known without loading it, so a render in the default spaces never starts OpenColorIO.
/// Thread-safe.
class ColourContext {
public:
  explicit ColourContext(ColourOptions options = {});

  /// The config file in use: the option's, else $OCIO's (when set and not empty), else the
  /// shipped one (shippedConfigPath).
  const std::string &configPath() const { return path_; }
  /// Whether that is the config shipped with the project.
  bool shipped() const { return shipped_; }
  bool exact() const { return options_.exact; }

  /// The config, loaded and validated at the first call; null, with the loader's one-line
  /// `error` (naming the file and OpenColorIO's reason), when it cannot be, at every call.
  const ColourConfig *config(std::string &error) const;

  /// Notes a conversion made ("plate.exr: ARRI LogC3 (EI800) to Linear Rec.709 (sRGB), ..."),
  /// once per distinct line, for --stats; and the lines noted, in order.
  void record(const std::string &line) const;
  std::vector<std::string> records() const;

  /// The shipped config's names of its two default spaces and their interop IDs (checked against
  /// the file by the tests).
  static const char *const kShippedSrgbTexture;
  static const char *const kShippedSrgbTextureId;
  static const char *const kShippedSceneLinear;
  static const char *const kShippedSceneLinearId;

private:
  ColourOptions options_;
  std::string path_;
  bool shipped_ = false;
  mutable std::once_flag loaded_;
  mutable std::shared_ptr<const ColourConfig> config_;
  mutable std::string error_;
  mutable std::mutex recordsMutex_;
  mutable std::vector<std::string> records_;
};

/// The shipped config: radialwarp.ocio beside this program or the library holding this code (a
/// build folder), else where the install puts it (bin/../share/radialwarp/radialwarp.ocio, and
/// the same from the Python module's folder); the program's when none holds it.
std::string shippedConfigPath();

/// The context the programs' readers and writers use: one per process, made by setContext from
/// the command line before any work starts (a default one until then).
const ColourContext &currentContext();
void setContext(const ColourOptions &options);

} // namespace colour
