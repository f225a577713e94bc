// SPDX-License-Identifier: Apache-2.0
#include "renderjob/default_module_path.h"

#include "text/errno_text.h"

#include <host/PluginLoader.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace renderjob {

// Reads the running program's own path from the /proc/self/exe link and takes its folder as the
// base for two candidate module paths, tried in order: beside the program, then in the install
// layout. The first that exists is written to `path`, so a module beside the program wins over an
// installed one. Otherwise `path` keeps its value and `error` says why.
bool defaultModulePath(std::string &path, std::string &error) {
  char self[PATH_MAX];
  // readlink adds no terminating null, so the string below is built from `length`.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    error = std::string("--module: cannot find this program's folder (/proc/self/exe: ") +
            text::describeErrno(errno) + "); give the module with --module PATH";
    return false;
  }
  const std::filesystem::path folder =
      std::filesystem::path(std::string(self, static_cast<std::size_t>(length))).parent_path();
  const std::string file = std::string("radialWarp") + host::pluginSuffix();
  const std::string beside = (folder / file).string();
  // The link's target has no symbolic links left, so ".." is the folder above in fact.
  const std::string installed =
      (folder / RADIALWARP_MODULE_DIR_FROM_PROGRAM / file).lexically_normal().string();
  for (const std::string &candidate : {beside, installed}) {
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0) {
      path = candidate;
      return true;
    }
  }
  error = "--module: no module " + beside + " beside this program, nor " + installed +
          " where the install puts it; give the module with --module PATH";
  return false;
}

} // namespace renderjob
