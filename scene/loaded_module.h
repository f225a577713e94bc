// SPDX-License-Identifier: Apache-2.0
#pragma once

// A module loaded through the host's loader for the lifetime of an object.

#include <string>

namespace scene {

/// A module loaded through the host's plug-in loader for the lifetime of this object: unloaded
/// again on destruction, which must come after every node of its types is gone. A failing unload
/// is reported to the host's status log.
class LoadedModule {
public:
  explicit LoadedModule(std::string path);
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;
  ~LoadedModule();

  /// Loads the module (host::loadPlugin). False, with the loader's one-line message naming the
  /// file in `error`, when it cannot be loaded.
  bool load(std::string &error);

private:
  std::string path_;
  bool loaded_ = false;
};

} // namespace scene
