// SPDX-License-Identifier: Apache-2.0
#include "colour/colour_config.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#ifndef RADIALWARP_OCIO_DIR_FROM_PROGRAM
#define RADIALWARP_OCIO_DIR_FROM_PROGRAM "."
#endif
#ifndef RADIALWARP_OCIO_DIR_FROM_PYTHON
#define RADIALWARP_OCIO_DIR_FROM_PYTHON "."
#endif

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
    if (library == nullptr) {
      const char *reason = dlerror();
      failure = reason != nullptr ? reason : "libradialwarp_ocio.so: not found";
      // A sanitizer's runtime intercepts dlopen and becomes its caller, whose run path is not
      // this program's: the library is then looked for where the run paths lead, from the file
      // this code is in (beside it in a build folder; the installed program's and Python
      // module's way to the host's libraries).
      std::vector<std::string> folders;
      Dl_info self{};
      if (dladdr(reinterpret_cast<const void *>(&ocioEntry), &self) != 0 &&
          self.dli_fname != nullptr && std::strchr(self.dli_fname, '/') != nullptr)
        folders.push_back(std::string(self.dli_fname, std::strrchr(self.dli_fname, '/')));
      char program[4096];
      const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
      if (length > 0) {
        const std::string path(program, static_cast<std::size_t>(length));
        folders.push_back(path.substr(0, path.rfind('/')));
      }
      for (const std::string &folder : folders)
        for (const char *way :
             {".", RADIALWARP_OCIO_DIR_FROM_PROGRAM, RADIALWARP_OCIO_DIR_FROM_PYTHON})
          if (library == nullptr)
            library = dlopen((folder + "/" + way + "/libradialwarp_ocio.so").c_str(),
                             RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr)
        return;
    }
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
