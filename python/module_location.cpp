// SPDX-License-Identifier: Apache-2.0
#include "python/module_location.h"

#include <host/PluginLoader.h>

#include <filesystem>

#include <dlfcn.h>
#include <sys/stat.h>

#ifndef RADIALWARP_MODULE_DIR_FROM_PYTHON
// With this fallback the installed path normalises to the same file as the one beside the module,
// so only one place is searched.
#define RADIALWARP_MODULE_DIR_FROM_PYTHON "."
#endif

namespace python {

bool defaultModulePath(std::string &path, std::string &error) {
  Dl_info info{};
  // dladdr on one of this library's own functions names the library that contains it, rather than
  // the Python executable that loaded it.
  if (dladdr(reinterpret_cast<const void *>(&defaultModulePath), &info) == 0 ||
      info.dli_fname == nullptr) {
    error = "module: cannot find the Python module's own file; give the module with module=PATH";
    return false;
  }
  // Symbolic links are resolved first, so a linked module searches the folder of the real file.
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(std::filesystem::path(info.dli_fname)).parent_path();
  const std::string file = std::string("radialWarp") + host::pluginSuffix();
  const std::string beside = (folder / file).string();
  const std::string installed =
      (folder / RADIALWARP_MODULE_DIR_FROM_PYTHON / file).lexically_normal().string();
  // The order decides: a module beside this one wins over the installed one.
  for (const std::string &candidate : {beside, installed}) {
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0) {
      path = candidate;
      return true;
    }
  }
  error = "module: no module " + beside + " beside the Python module, nor " + installed +
          " where the install puts it; give the module with module=PATH";
  return false;
}

} // namespace python
