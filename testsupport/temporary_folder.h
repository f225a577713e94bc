// SPDX-License-Identifier: Apache-2.0
#pragma once

// A fresh folder for a test's files, removed with everything in it, and whole-file reads and
// writes.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

/// A new, empty folder in the system's temporary folder, its name starting with `prefix`; removed
/// with its contents when the object goes, also where a test took away its owner's rights (they
/// are given back first). Throws std::runtime_error when no folder can be made.
class TemporaryFolder {
public:
  explicit TemporaryFolder(const std::string &prefix = "radialwarp_test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;

  /// The path of `name` inside the folder.
  std::string file(const std::string &name) const { return (path_ / name).string(); }
  const std::filesystem::path &path() const { return path_; }
  /// Creates or replaces the file `name` inside the folder with `bytes`; its path.
  std::string write(const std::string &name, const std::string &bytes) const;

  /// Names of the entries directly inside, sorted.
  std::vector<std::string> entries() const;
  /// Every entry below the folder (relative paths), sorted; folders end with '/'.
  std::vector<std::string> tree() const;

private:
  std::filesystem::path path_;
};

/// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::string &path);

/// The bytes of a file as the encoders give them and the decoders take them; empty when it cannot
/// be read.
std::vector<unsigned char> readFileBytes(const std::string &path);

/// Creates or replaces a file with `bytes`.
void writeFile(const std::string &path, const std::string &bytes);
void writeFile(const std::string &path, const std::vector<unsigned char> &bytes);

} // namespace testsupport
