/*
 * Puts a finished block of bytes into a file so that a reader of the target path sees either the
 * old content or the complete new one. The bytes go to a uniquely named temporary file beside the
 * target, which is then renamed over it. While that file exists, its path is kept in static
 * storage behind a flag, so that a signal handler can find and unlink it without allocating or
 * locking. A separate check tries out the target folder beforehand.
 */
#include "render/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

std::string describeErrno(int code) { return std::generic_category().message(code); }

char pendingPath[4096];
// Nonzero only while pendingPath holds a complete, terminated path.
volatile std::sig_atomic_t pendingActive = 0;

void setPending(const std::string &path) {
  pendingActive = 0;
  // The terminator must fit too, so the longest path recorded has 4095 characters; a longer one
  // leaves nothing pending.
  if (path.size() >= sizeof pendingPath)
    return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  // Keeps the compiler from moving the flag's store ahead of the copy, which would let a handler
  // on this thread read a half-written path.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pendingActive = 1;
}

void clearPending() { pendingActive = 0; }

int createTemporary(const std::string &prefix, std::string &created) {
  static std::atomic<unsigned long> counter{0};
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Clock, process id and a counter are mixed so that processes and successive attempts are
    // unlikely to pick the same name.
    unsigned long long seed = static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              (static_cast<unsigned long long>(getpid()) << 32) ^
                              (counter++ * 0x9E3779B97F4A7C15ull);
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      // Takes base-62 digits, lowest first: a seed of 63 gives "bbaaaa".
      name += alphabet[seed % 62];
      seed /= 62;
    }
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already in use is worth another try; any other error goes straight back with
    // errno set.
    if (fd >= 0 || errno != EEXIST) {
      created = name;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

bool writeAll(int fd, const unsigned char *data, std::size_t size, int &code) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      code = errno;
      return false;
    }
    // write may accept fewer bytes than asked, so the loop goes on from the first unwritten one.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace

bool checkOutputFile(const std::string &path, std::string &error) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  struct stat info {};
  // A path ending in a slash has an empty name. A failing stat is fine here, since the target need
  // not exist yet.
  if (name.empty() || name == "." || name == ".." ||
      (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    error = path + ": is a directory, not a file name";
    return false;
  }
  if (stat(folder.c_str(), &info) != 0) {
    error = path + ": folder \"" + folder + "\" " +
            (errno == ENOENT ? std::string("does not exist") : describeErrno(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = path + ": \"" + folder + "\" is not a folder";
    return false;
  }
  std::string probe = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                      "." + name + ".probe.XXXXXX";
  // Creating a real file also catches what the stat calls can't show, such as a read-only file
  // system.
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    error = path + ": cannot write into folder \"" + folder + "\": " + describeErrno(errno);
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool writeOutputFile(const std::string &path, const void *data, std::size_t size,
                     std::string &error) {
  if (path.empty()) {
    error = "output file name is empty";
    return false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(prefix.size());
  const std::string folder =
      prefix.empty() ? std::string(".") : (prefix.size() == 1 ? prefix : path.substr(0, slash));
  if (name.empty() || name == "." || name == "..") {
    error = path + ": is a directory, not a file name";
    return false;
  }

  std::string temporary;
  // A SIGINT or SIGTERM arriving between creating the temporary file and recording it would
  // leave the file behind: hold them off until the handler can find it.
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  // Sharing the target's folder keeps the rename within one directory, as rename cannot move a
  // file across file systems.
  const int fd = createTemporary(prefix + "." + name + ".tmp.", temporary);
  // Saved at once, because the calls that follow may change errno.
  const int createError = errno;
  if (fd >= 0)
    setPending(temporary);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    error =
        path + ": cannot create a file in folder \"" + folder + "\": " + describeErrno(createError);
    return false;
  }
  int code = 0;
  bool ok = writeAll(fd, static_cast<const unsigned char *>(data), size, code);
  // close runs even after a failed write, and may itself report a delayed write error; the first
  // error is the one kept.
  if (close(fd) != 0 && ok) {
    code = errno;
    ok = false;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    code = errno;
    unlink(temporary.c_str());
    clearPending();
    error = path + ": cannot replace the file: " + describeErrno(code);
    return false;
  }
  if (!ok) {
    // Unlink first, then clear: a signal between the two still finds the path, and a second unlink
    // merely fails.
    unlink(temporary.c_str());
    clearPending();
    error = path + ": cannot write: " + describeErrno(code);
    return false;
  }
  clearPending();
  return true;
}

const char *pendingTemporaryPath() { return pendingActive != 0 ? pendingPath : ""; }

void removePendingTemporaryFile() {
  if (pendingActive != 0)
    unlink(pendingPath);
}

} // namespace render
