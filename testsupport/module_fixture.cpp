// SPDX-License-Identifier: Apache-2.0
#include "testsupport/module_fixture.h"

#include "render/renderer.h"

#include <host/PluginLoader.h>

#include <string>

namespace testsupport {

::testing::AssertionResult moduleLoaded() {
  // The static's initialiser runs on the first call, and an empty string stands for success. The
  // plugin is loaded before the node types, so a failed load skips their registration.
  static const std::string failure = [] {
    std::string error;
    if (host::loadPlugin(RADIALWARP_MODULE_PATH, &error) == nullptr)
      return "loading the module: " + error;
    if (!render::Renderer::registerNodeTypes(error))
      return "registering the renderer's node types: " + error;
    return std::string();
  }();
  if (failure.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failure;
}

} // namespace testsupport
