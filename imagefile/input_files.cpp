// SPDX-License-Identifier: Apache-2.0
#include "imagefile/input_files.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace imagefile {
namespace {

// Keeps a job's inputs in two maps and looks a path up in them: by device and inode when stat
// succeeds, which follows symbolic links, else by resolved path. Adding and finding go through the
// same two helpers, so their keys compare equal for the same file.
bool identity(const std::string &path, std::pair<unsigned long long, unsigned long long> &id) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return false;
  id = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
  return true;
}

/// The path absolute, with the symbolic links of its existing part followed and "." and ".."
/// resolved: where a file of that name would be made.
std::string resolved(const std::string &path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error)
    return path;
  // Needs no existing file: with /a/link pointing to /b, /a/link/new.png gives /b/new.png. On an
  // error, "." and ".." are resolved in the text alone.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

} // namespace

void InputFiles::add(const std::string &path, const std::string &label) {
  std::pair<unsigned long long, unsigned long long> id;
  if (identity(path, id))
    existing_.emplace(id, label);
  else
    missing_.emplace(resolved(path), label);
}

const std::string *InputFiles::find(const std::string &path) const {
  std::pair<unsigned long long, unsigned long long> id;
  if (identity(path, id)) {
    const auto found = existing_.find(id);
    return found != existing_.end() ? &found->second : nullptr;
  }
  // Spares resolving the path on disk when there is nothing to compare it with.
  if (missing_.empty())
    return nullptr;
  const auto found = missing_.find(resolved(path));
  return found != missing_.end() ? &found->second : nullptr;
}

} // namespace imagefile
