// SPDX-License-Identifier: Apache-2.0
#include "scene/loaded_module.h"

#include <host/PluginLoader.h>
#include <host/StatusLog.h>

#include <utility>

namespace scene {

LoadedModule::LoadedModule(std::string path) : path_(std::move(path)) {}

LoadedModule::~LoadedModule() {
  std::string error;
  // Without a successful load there is nothing to unload. A destructor cannot return an error, so
  // the message goes to the status log.
  if (loaded_ && !host::unloadPlugin(path_, &error))
    host::writeStatus(error);
}

bool LoadedModule::load(std::string &error) {
  loaded_ = host::loadPlugin(path_, &error) != nullptr;
  return loaded_;
}

} // namespace scene
