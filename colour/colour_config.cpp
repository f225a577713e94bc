// SPDX-License-Identifier: Apache-2.0
#include "colour/colour_config.h"

#include <mutex>

#include <dlfcn.h>

namespace colour {
namespace {

using Load = ColourConfig *(const char *, std::string *);

/// libradialwarp_ocio.so's entry, the library opened at the first call (found through this
/// program's run path, as the host's libraries are) and kept open; null, with dlopen's reason,
/// when it cannot be.
Load *ocioEntry(std::string &why) {
  static std::once_flag opened;
  static Load *entry = nullptr;
  static std::string failure;
  std::call_once(opened, [] {
    void *library = dlopen("libradialwarp_ocio.so", RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr)
      entry = reinterpret_cast<Load *>(dlsym(library, "radialwarpLoadOcioConfig"));
    if (entry == nullptr) {
      const char *reason = dlerror();
      failure = reason != nullptr ? reason : "libradialwarp_ocio.so: no entry";
    }
  });
  why = failure;
  return entry;
}

} // namespace

std::shared_ptr<const ColourConfig> ColourConfig::load(const std::string &path,
                                                       std::string &error) {
  std::string why;
  Load *load = ocioEntry(why);
  if (load == nullptr) {
    error =
        path + ": cannot load the OpenColorIO config: OpenColorIO is not available (" + why + ")";
    return nullptr;
  }
  return std::shared_ptr<const ColourConfig>(load(path.c_str(), &error));
}

} // namespace colour
