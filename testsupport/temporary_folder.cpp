// SPDX-License-Identifier: Apache-2.0
#include "testsupport/temporary_folder.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

// Makes a uniquely named folder for a test, lists and fills it, and clears it away in the
// destructor. The constructor tries random names until one is free, and the other methods work
// below the path it stored. The free functions read and write whole files in binary mode, so bytes
// pass unchanged on every platform.
TemporaryFolder::TemporaryFolder(const std::string &prefix) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec)
    throw std::runtime_error("no temporary folder: " + ec.message());
  // The clock is mixed in so that names still vary between runs where random_device gives a fixed
  // sequence.
  std::mt19937_64 random(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / (prefix + "." + std::to_string(random() % 1000000000u));
    // create_directory is false, without an error, when the name is taken.
    if (fs::create_directory(candidate, ec)) {
      // Only the owner keeps rights, whatever the umask had left.
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      path_ = candidate;
      return;
    }
    // A taken name leaves `ec` clear and leads to another attempt; a real error, such as a missing
    // base folder, would only repeat, so it ends the loop.
    if (ec)
      break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string() +
                           (ec ? ": " + ec.message() : std::string()));
}

TemporaryFolder::~TemporaryFolder() {
  // Each folder is shown by the iterator before it is opened, so its rights are back in time.
  std::error_code ec;
  // The folder itself comes first, since the iterator below must open it. The error_code overloads
  // are used throughout because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // Links are skipped because setting permissions follows them and would change a target outside
  // the folder.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TemporaryFolder::write(const std::string &name, const std::string &bytes) const {
  writeFile(file(name), bytes);
  return file(name);
}

std::vector<std::string> TemporaryFolder::entries() const {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so sorting is what lets tests compare the list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TemporaryFolder::tree() const {
  std::vector<std::string> names;
  std::error_code ec;
  // An error ends the walk without throwing, and the names found so far are returned.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().lexically_relative(path_).string();
    // is_directory follows links, so the second check keeps a link to a folder from getting the
    // slash.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      name += '/';
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> readFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &bytes) {
  // The temporary stream is flushed and closed at the end of the statement, so the file can be
  // read back at once.
  std::ofstream(path, std::ios::binary) << bytes;
}

void writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
