// SPDX-License-Identifier: Apache-2.0
#include "imagefile/output_file.h"

#include "imagefile/streamed_output.h"
#include "text/errno_text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagefile {
namespace {

// ---- the pending temporary files, for signal handlers ----------------------------------------

// Several writes may be in flight at once (the frames of a sequence), each tracked in a slot of its
// own: free, creating (its path written, the file being created) or pending (the handler unlinks
// its path). The states are lock-free atomics, which a signal handler may read. The handler first
// sets `terminating`; a file being created then is waited for and unlinked, and none is created
// after (the thread that would create it waits for the process to end), so a signal on one thread
// leaves no file of another behind. A path is written only while its slot is being claimed, and
// threads look for their own path only under `slotPaths`, so that none reads a path as another
// thread rewrites it (the handler reads only pending slots, whose paths stay as they are).
constexpr int kPendingSlots = 32;
enum : int { kFree = 0, kCreating = 1, kPending = 2 };
struct PendingSlot {
  char path[PATH_MAX + 1];
  std::atomic<int> state{kFree};
};
PendingSlot pendingSlots[kPendingSlots];
std::atomic<int> terminating{0};
std::mutex slotPaths;

/// Creates `path` exclusively, tracked in a slot from before it exists; returns the descriptor, or
/// -1 with errno set.
int createTracked(const std::string &path, mode_t mode) {
  PendingSlot *tracked = nullptr;
  if (path.size() < sizeof pendingSlots[0].path) {
    const std::lock_guard<std::mutex> lock(slotPaths);
    for (PendingSlot &slot : pendingSlots) {
      int expected = kFree;
      if (slot.state.compare_exchange_strong(expected, kCreating)) {
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        tracked = &slot;
        break;
      }
    }
  }
  // Else: more writes at once than slots, or a path too long to track; the write itself works.
  if (terminating.load() != 0) {
    // A handler is ending the process: create nothing more, and let it finish.
    if (tracked != nullptr)
      tracked->state.store(kFree);
    for (;;)
      pause();
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (tracked != nullptr)
    tracked->state.store(fd >= 0 ? kPending : kFree);
  return fd;
}

void clearPending(const std::string &path) {
  const std::lock_guard<std::mutex> lock(slotPaths);
  for (PendingSlot &slot : pendingSlots)
    if (slot.state.load() == kPending && path == slot.path) {
      slot.state.store(kFree);
      return;
    }
}

/// Holds off the signals whose handlers clean up, for as long as it lives (this thread only).
class SignalsHeld {
public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
  sigset_t previous_;
};

extern "C" void onTerminatingSignal(int signal) {
  // Only async-signal-safe calls: unlink (inside), signal, raise.
  terminating.store(1);
  removePendingTemporaryFile();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// ---- what a path names -----------------------------------------------------------------------

/// Where the data goes and how.
struct Target {
  enum class Kind { Replace, Direct } kind = Kind::Replace;
  /// Direct: a descriptor of this process the path names (/dev/stdout, /proc/self/fd/N), written
  /// through as it stands; -1 for a path that is opened.
  int descriptor = -1;
  /// Replace: the file renamed over (symlinks followed). Direct: the path opened for writing.
  std::string file;
  std::string folder;  ///< Replace: the folder of `file`
  std::string prefix;  ///< Replace: `folder` with a trailing slash, or "" for the current folder
  bool exists = false; ///< Replace: there is a file to replace; `info` describes it
  struct stat info {}; ///< the existing target
  struct stat folderInfo {}; ///< Replace: the folder
};

/// Splits `path` into its folder part with the trailing slash ("" for none) and its last name.
void split(const std::string &path, std::string &prefix, std::string &name) {
  const std::size_t slash = path.rfind('/');
  prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = path.substr(prefix.size());
}

std::string folderOf(const std::string &prefix) {
  if (prefix.empty())
    return ".";
  return prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
}

/// Whether the symlink at `link` lies under /proc (as /dev/stdout -> /proc/self/fd/1 does): its
/// text ("pipe:[123]", "/dev/pts/0 (deleted)") is not a path to follow; only opening it works.
bool isProcessLink(const std::string &link) {
  std::string prefix, name;
  split(link, prefix, name);
  char resolved[PATH_MAX];
  if (realpath(folderOf(prefix).c_str(), resolved) == nullptr)
    return false;
  return std::strncmp(resolved, "/proc/", 6) == 0 || std::strcmp(resolved, "/proc") == 0;
}

/// The descriptor of this process that a link under /proc names (/proc/self/fd/N, as /dev/stdout
/// and /dev/fd/N lead to), or -1 for any other (another process's, or not a descriptor link).
int ownDescriptor(const std::string &link) {
  std::string prefix, name;
  split(link, prefix, name);
  char resolved[PATH_MAX];
  if (name.empty() || name.size() > 9 ||
      name.find_first_not_of("0123456789") != std::string::npos ||
      realpath(folderOf(prefix).c_str(), resolved) == nullptr)
    return -1;
  const std::string folder = resolved;
  const std::string self = "/proc/" + std::to_string(getpid());
  const bool ours =
      folder == self + "/fd" || (folder.rfind(self + "/task/", 0) == 0 && folder.size() > 3 &&
                                 folder.compare(folder.size() - 3, 3, "/fd") == 0);
  return ours ? static_cast<int>(std::strtol(name.c_str(), nullptr, 10)) : -1;
}

bool checkFolder(const std::string &path, const std::string &folder, struct stat &info,
                 std::string &error) {
  if (stat(folder.c_str(), &info) != 0) {
    error = path + ": folder \"" + folder + "\" " +
            (errno == ENOENT ? std::string("does not exist") : text::describeErrno(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = path + ": \"" + folder + "\" is not a folder";
    return false;
  }
  return true;
}

/// Classifies an existing non-link target reached through `path`.
bool classify(const std::string &path, const struct stat &info, Target &t, std::string &error) {
  if (S_ISDIR(info.st_mode)) {
    error = path + ": is a directory, not a file name";
    return false;
  }
  if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    t.info = info;
    return true;
  }
  error = path + ": is " +
          (S_ISSOCK(info.st_mode)  ? std::string("a socket")
           : S_ISBLK(info.st_mode) ? std::string("a block device")
                                   : std::string("not a regular file")) +
          "; refusing to write into it";
  return false;
}

bool resolve(const std::string &path, Target &t, std::string &error) {
  if (path.empty()) {
    error = "output file name is empty";
    return false;
  }
  std::string current = path;
  for (int links = 0;; ++links) {
    if (links > 40) {
      error = path + ": " + text::describeErrno(ELOOP);
      return false;
    }
    std::string prefix, name;
    split(current, prefix, name);
    if (name.empty() || name == "." || name == "..") {
      error = path + ": is a directory, not a file name";
      return false;
    }
    const std::string folder = folderOf(prefix);
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      const int code = errno;
      if (!checkFolder(path, folder, t.folderInfo, error))
        return false;
      if (code != ENOENT) {
        error = path + ": cannot access: " + text::describeErrno(code);
        return false;
      }
      t.kind = Target::Kind::Replace;
      t.file = current;
      t.prefix = prefix;
      t.folder = folder;
      t.exists = false;
      return true;
    }
    if (S_ISLNK(info.st_mode)) {
      if (isProcessLink(current)) {
        // An open descriptor of some process: whatever it is, write into it as it stands.
        struct stat opened {};
        if (stat(path.c_str(), &opened) != 0) {
          error = path + ": cannot access: " + text::describeErrno(errno);
          return false;
        }
        t.kind = Target::Kind::Direct;
        t.file = path;
        t.descriptor = ownDescriptor(current);
        return classify(path, opened, t, error);
      }
      char text[PATH_MAX];
      const ssize_t length = readlink(current.c_str(), text, sizeof text - 1);
      if (length < 0) {
        error = path + ": cannot read symlink \"";
        error += current + "\": " + text::describeErrno(errno);
        return false;
      }
      const std::string target(text, static_cast<std::size_t>(length));
      current = !target.empty() && target[0] == '/' ? target : prefix + target;
      continue;
    }
    if (!classify(path, info, t, error))
      return false;
    if (S_ISREG(info.st_mode) && info.st_nlink <= 1) {
      if (!checkFolder(path, folder, t.folderInfo, error))
        return false;
      t.kind = Target::Kind::Replace;
      t.file = current;
      t.prefix = prefix;
      t.folder = folder;
      t.exists = true;
    } else {
      t.kind = Target::Kind::Direct; // FIFO, device, or a file with other names to keep
      t.file = current;
    }
    return true;
  }
}

/// Whether this process may write or replace the existing target; the probe of the folder is
/// separate.
bool checkPermissions(const std::string &path, const Target &t, std::string &error) {
  if (t.descriptor >= 0) {
    const int flags = fcntl(t.descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      error = path + ": cannot write: descriptor " + std::to_string(t.descriptor) +
              (flags < 0 ? " is not open" : " is open for reading only");
      return false;
    }
    return true;
  }
  const bool existing = t.kind == Target::Kind::Direct || t.exists;
  if (existing && faccessat(AT_FDCWD, t.file.c_str(), W_OK, AT_EACCESS) != 0) {
    error = path + ": cannot write: " + text::describeErrno(errno);
    return false;
  }
  if (t.kind == Target::Kind::Replace && t.exists && (t.folderInfo.st_mode & S_ISVTX) != 0) {
    const uid_t self = geteuid();
    if (self != 0 && self != t.info.st_uid && self != t.folderInfo.st_uid) {
      error = path + ": cannot replace: the file belongs to another user and folder \"" + t.folder +
              "\" is sticky";
      return false;
    }
  }
  return true;
}

/// Creates `prefix + kTemporaryNamePrefix + 6 characters + ".tmp"` exclusively, for reading and
/// writing (streamed writers read back what they patch), with `mode` (the
/// umask applies) and records it as pending. Signals are held off until it is recorded.
int createTemporary(const std::string &prefix, mode_t mode, std::string &created) {
  static std::atomic<unsigned long> counter{0};
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long seed = static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              (static_cast<unsigned long long>(getpid()) << 32) ^
                              (counter++ * 0x9E3779B97F4A7C15ull);
    std::string name = prefix + kTemporaryNamePrefix;
    for (int i = 0; i < 6; ++i) {
      name += alphabet[seed % 62];
      seed /= 62;
    }
    name += ".tmp";
    const int fd = createTracked(name, mode);
    if (fd >= 0) {
      created = name;
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  errno = EEXIST;
  return -1;
}

/// Why no file could be made in an existing folder. "No such file" there means the file system
/// makes no new files at all (/proc, /sys), which is what the message says.
std::string cannotCreateIn(const std::string &path, const std::string &folder, int code) {
  return path + ": cannot write into folder \"" + folder + "\": " +
         (code == ENOENT ? std::string("its file system creates no new files")
                         : text::describeErrno(code));
}

void removeTemporary(const std::string &temporary) {
  SignalsHeld held;
  unlink(temporary.c_str());
  clearPending(temporary);
}

/// Writes all bytes from the descriptor's position; returns 0 or the errno.
int writeAll(int fd, const unsigned char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

/// fsync, where the kind of file supports it.
int sync(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS)
    return 0;
  return errno;
}

/// What a failed write says; a size limit is named, as the shell's ulimit -f sets it.
std::string describeWriteErrno(int code) {
  return text::describeErrno(code) + (code == EFBIG ? " (the file-size limit, ulimit -f)" : "");
}

bool writeDirect(const std::string &path, const Target &t, const unsigned char *data,
                 std::size_t size, std::string &error) {
  if (t.descriptor >= 0) {
    // At the descriptor's own position, appending if it appends, and nothing before it changed:
    // whatever the caller wrote there already stays, and what follows comes after the image.
    const int code = writeAll(t.descriptor, data, size);
    if (code != 0) {
      error = path + ": cannot write: " + describeWriteErrno(code);
      return false;
    }
    return true;
  }
  const int fd = open(t.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    error = path + ": cannot open for writing: " + text::describeErrno(errno);
    if (fd >= 0)
      close(fd);
    return false;
  }
  int code = 0;
  if (S_ISREG(info.st_mode)) {
    // Reserve the space first: a full disk or a size limit then fails before any byte changes.
    if (size > 0) {
      code = posix_fallocate(fd, 0, static_cast<off_t>(size));
      struct stat after {};
      if (code != 0 && fstat(fd, &after) == 0 && after.st_size > info.st_size)
        (void)ftruncate(fd, info.st_size);
    }
    if (code == 0)
      code = writeAll(fd, data, size);
    if (code == 0 && ftruncate(fd, static_cast<off_t>(size)) != 0)
      code = errno;
    if (code == 0)
      code = sync(fd);
  } else {
    code = writeAll(fd, data, size);
  }
  if (close(fd) != 0 && code == 0 && errno != EINTR)
    code = errno;
  if (code != 0) {
    error = path + ": cannot write: " + describeWriteErrno(code);
    return false;
  }
  return true;
}

/// Creates the temporary file that will replace the target (see createTemporary); -1, with
/// `error`, when it cannot.
int createReplacement(const std::string &path, const Target &t, std::string &temporary,
                      std::string &error) {
  // A replaced file's content stays private until it has the old file's mode.
  const int fd = createTemporary(t.prefix, t.exists ? 0600 : 0666, temporary);
  if (fd < 0)
    error = cannotCreateIn(path, t.folder, errno);
  return fd;
}

/// Finishes a replacement whose data went into `fd` (with `code`, 0 or the errno of a failed
/// write): the old file's owner, group and mode, sync, close, rename over the target, sync the
/// folder. Closes `fd`; on failure the temporary file is removed.
bool finishReplacement(const std::string &path, const Target &t, int fd,
                       const std::string &temporary, int code, std::string &error) {
  if (code == 0 && t.exists) {
    // After the data, which would clear set-id bits: owner and group where permitted (root, or a
    // group this user belongs to), then the mode, which a change of owner clears of them too.
    if (fchown(fd, t.info.st_uid, t.info.st_gid) != 0)
      (void)fchown(fd, static_cast<uid_t>(-1), t.info.st_gid);
    (void)fchmod(fd, t.info.st_mode & 07777);
  }
  if (code == 0)
    code = sync(fd);
  if (close(fd) != 0 && code == 0 && errno != EINTR)
    code = errno;
  if (code != 0) {
    removeTemporary(temporary);
    error = path + ": cannot write: " + describeWriteErrno(code);
    return false;
  }
  {
    SignalsHeld held;
    if (std::rename(temporary.c_str(), t.file.c_str()) != 0) {
      code = errno;
      unlink(temporary.c_str());
    }
    clearPending(temporary);
  }
  if (code != 0) {
    error = path + ": cannot replace the file: " + text::describeErrno(code);
    return false;
  }
  // Make the rename itself durable.
  const int folder = open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    code = sync(folder);
    close(folder);
    if (code != 0) {
      error = path + ": written, but cannot sync folder \"" + t.folder +
              "\": " + text::describeErrno(code);
      return false;
    }
  }
  return true;
}

bool writeReplacing(const std::string &path, const Target &t, const unsigned char *data,
                    std::size_t size, std::string &error) {
  std::string temporary;
  const int fd = createReplacement(path, t, temporary, error);
  if (fd < 0)
    return false;
  return finishReplacement(path, t, fd, temporary, writeAll(fd, data, size), error);
}

} // namespace

bool checkOutputFile(const std::string &path, std::string &error) {
  Target t;
  if (!resolve(path, t, error) || !checkPermissions(path, t, error))
    return false;
  if (t.kind == Target::Kind::Direct)
    return true;
  std::string probe;
  const int fd = createTemporary(t.prefix, 0600, probe);
  if (fd < 0) {
    error = cannotCreateIn(path, t.folder, errno);
    return false;
  }
  close(fd);
  removeTemporary(probe);
  return true;
}

bool writeOutputFile(const std::string &path, const void *data, std::size_t size,
                     std::string &error) {
  Target t;
  if (!resolve(path, t, error) || !checkPermissions(path, t, error))
    return false;
  const auto *bytes = static_cast<const unsigned char *>(data);
  return t.kind == Target::Kind::Direct ? writeDirect(path, t, bytes, size, error)
                                        : writeReplacing(path, t, bytes, size, error);
}

const char *pendingTemporaryPath() {
  for (const PendingSlot &slot : pendingSlots)
    if (slot.state.load() == kPending)
      return slot.path;
  return "";
}

void removePendingTemporaryFile() {
  for (const PendingSlot &slot : pendingSlots) {
    int state = slot.state.load();
    while (state == kCreating) // another thread's open() ends in a moment
      state = slot.state.load();
    if (state == kPending)
      unlink(slot.path);
  }
}

void installTemporaryFileCleanup() {
  // Past a file-size limit a write fails with EFBIG, reported and cleaned up like any other
  // failure, instead of the signal ending the process with its temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaction(signal, &action, nullptr);
  }
}

// ---- streamed outputs (OutputFileWriter) ----------------------------------------------------

namespace detail {

struct StreamedOutput::State {
  Target target;
};

StreamedOutput::StreamedOutput() = default;

std::string StreamedOutput::describeWriteError(int code) { return describeWriteErrno(code); }
StreamedOutput::~StreamedOutput() { abandon(); }

bool StreamedOutput::begin(const std::string &path, std::string &error) {
  abandon();
  auto state = std::make_unique<State>();
  if (!resolve(path, state->target, error) || !checkPermissions(path, state->target, error))
    return false;
  if (state->target.kind == Target::Kind::Replace) {
    fd_ = createReplacement(path, state->target, temporary_, error);
    if (fd_ < 0)
      return false;
  } else {
    // Written into only once complete, as writeOutputFile does, from an unnamed file that
    // nothing has to clean up.
    const char *folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0')
      folder = "/tmp";
    fd_ = open(folder, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error = path + ": cannot make an unnamed file in \"" + folder +
              "\" to write it from: " + text::describeErrno(errno);
      return false;
    }
  }
  path_ = path;
  state_ = std::move(state);
  return true;
}

bool StreamedOutput::commit(int code, std::string &error) {
  if (fd_ < 0) {
    error = path_ + ": nothing to write";
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  const std::unique_ptr<State> state = std::move(state_);
  if (state->target.kind == Target::Kind::Replace) {
    const std::string temporary = temporary_;
    temporary_.clear();
    return finishReplacement(path_, state->target, fd, temporary, code, error);
  }
  struct stat info {};
  if (code == 0 && fstat(fd, &info) != 0)
    code = errno;
  if (code != 0) {
    close(fd);
    error = path_ + ": cannot write: " + describeWriteErrno(code);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  void *data = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : nullptr;
  if (data == MAP_FAILED) {
    error = path_ + ": cannot read back the data to write: " + text::describeErrno(errno);
    close(fd);
    return false;
  }
  const bool written = writeOutputFile(path_, data, size, error);
  if (data != nullptr)
    munmap(data, size);
  close(fd);
  return written;
}

void StreamedOutput::abandon() {
  if (fd_ < 0)
    return;
  close(fd_);
  fd_ = -1;
  if (!temporary_.empty())
    removeTemporary(temporary_);
  temporary_.clear();
  state_.reset();
}

} // namespace detail

} // namespace imagefile
