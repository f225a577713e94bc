// SPDX-License-Identifier: Apache-2.0
#include "colour/colour_context.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace colour {

// Settles one config path when a context is constructed and reads the file only when config()
// first needs it. The outcome of that single load, config or error, is stored and handed to later
// callers. The process-wide context lives behind contextMutex, but currentContext returns a bare
// reference: setContext destroys the context it replaces, so no such reference may be held across
// that call.
const char *const ColourContext::kShippedSrgbTexture = "sRGB - Texture";
const char *const ColourContext::kShippedSrgbTextureId = "srgb_rec709_scene";
const char *const ColourContext::kShippedSceneLinear = "Linear Rec.709 (sRGB)";
const char *const ColourContext::kShippedSceneLinearId = "lin_rec709_scene";

ColourContext::ColourContext(ColourOptions options) : options_(std::move(options)) {
  const char *environment = std::getenv("OCIO");
  // shipped_ turns true in the last branch alone: naming the very same file through the option or
  // $OCIO leaves it false.
  if (!options_.configPath.empty())
    path_ = options_.configPath;
  else if (environment != nullptr && *environment != '\0')
    path_ = environment;
  else {
    path_ = shippedConfigPath();
    shipped_ = true;
  }
}

const ColourConfig *ColourContext::config(std::string &error) const {
  // Concurrent first callers wait here for one load. A failed load still returns normally, which
  // completes the flag, so it is not retried even if the file appears later. Afterwards config_
  // and error_ are not written again, which lets them be read without a lock.
  std::call_once(loaded_, [this] { config_ = ColourConfig::load(path_, error_); });
  if (!config_)
    error = error_;
  return config_.get();
}

void ColourContext::record(const std::string &line) const {
  const std::lock_guard<std::mutex> lock(recordsMutex_);
  // The linear search keeps the lines in the order first noted.
  if (std::find(records_.begin(), records_.end(), line) == records_.end())
    records_.push_back(line);
}

std::vector<std::string> ColourContext::records() const {
  const std::lock_guard<std::mutex> lock(recordsMutex_);
  return records_;
}

std::string shippedConfigPath() {
  const char *const file = "radialwarp.ocio";
  // The folders of this program and of the file holding this code (the Python module, say).
  std::vector<std::filesystem::path> folders;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminator, so the string is built from the returned length; a failure (-1)
  // simply contributes no folder.
  if (length > 0)
    folders.push_back(
        std::filesystem::path(std::string(self, static_cast<std::size_t>(length))).parent_path());
  Dl_info info{};
  // A relative name is skipped, since it would depend on the current directory.
  if (dladdr(reinterpret_cast<const void *>(&shippedConfigPath), &info) != 0 &&
      info.dli_fname != nullptr && *info.dli_fname == '/')
    folders.push_back(std::filesystem::path(info.dli_fname).parent_path());
  std::vector<std::string> candidates;
  for (const std::filesystem::path &folder : folders)
    for (const char *relative :
         {".", RADIALWARP_CONFIG_DIR_FROM_PROGRAM, RADIALWARP_CONFIG_DIR_FROM_PYTHON})
      candidates.push_back((folder / relative / file).lexically_normal().string());
  for (const std::string &candidate : candidates) {
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0)
      return candidate;
  }
  // Nothing was found: candidates[1] is the first folder joined with the program's install path,
  // so the loader's error names a meaningful place. With no folders at all, the bare file name
  // remains.
  return candidates.size() > 1 ? candidates[1] : file;
}

namespace {
std::mutex contextMutex;
std::unique_ptr<ColourContext> context;
} // namespace

const ColourContext &currentContext() {
  const std::lock_guard<std::mutex> lock(contextMutex);
  if (!context)
    context = std::make_unique<ColourContext>();
  return *context;
}

void setContext(const ColourOptions &options) {
  const std::lock_guard<std::mutex> lock(contextMutex);
  context = std::make_unique<ColourContext>(options);
}

} // namespace colour
