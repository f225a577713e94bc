// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace imagefile {

// Output files of the tools, whatever their format. The target named by a path is found by
// following symlinks to their end (a dangling link names the file it points to), then:
// - absent or a regular file with one name: replaced atomically. The data goes to a temporary file
//   with a short fixed-length name (kTemporaryNamePrefix + 6 characters + ".tmp") in the target's
//   own folder, is synced, takes the mode, owner and group of the file it replaces (as far as the
//   process may set them; a new file gets 0666 less the umask), and is renamed over the target;
//   then the folder is synced.
// - a FIFO, a character device (/dev/null, a terminal), /dev/stdout, /dev/stderr or another
//   descriptor link under /dev/fd or /proc: written into directly, without a temporary file. A
//   descriptor of this process (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through
//   itself, at its own position (at the end when it appends), and never truncated.
// - a regular file with several hard links: rewritten in place so that every name sees the new
//   data. Space is reserved before any byte changes, so a full disk or a size limit leaves it as it
//   was; only a crash during the write itself can leave it partly written.
// - anything else (a folder, a socket, a block device): refused.
// Errors are one line starting with the path as given.

/// The start of every temporary file name (probe and write); the rest is 6 characters + ".tmp".
constexpr const char *kTemporaryNamePrefix = ".radialwarp-";

/// Checks `path` as an output before anything is rendered: the folder exists and files can be
/// created in it, an existing target is writable by this process and can be replaced (not a
/// read-only file, not another user's file in a sticky folder) or is a special file that is
/// written into directly. Creates and removes a probe file with a temporary name, with SIGINT,
/// SIGTERM and SIGHUP held off while it is untracked, so a signal leaves nothing behind.
bool checkOutputFile(const std::string &path, std::string &error);

/// Writes `size` bytes at `data` as the complete new content of `path` as described above. On
/// failure returns false, sets `error`, removes any temporary file and leaves an existing target as
/// it was. Calls on several threads may overlap (for different paths).
bool writeOutputFile(const std::string &path, const void *data, std::size_t size,
                     std::string &error);

/// A temporary file that checkOutputFile or writeOutputFile has at this moment (the first tracked),
/// or "" when none. Async-signal-safe: it reads static buffers, so a signal handler may call it (or
/// removePendingTemporaryFile) to clean up before exiting. Up to 32 files in flight at once are
/// tracked, from any threads.
const char *pendingTemporaryPath();

/// Unlinks every temporary file that checkOutputFile and writeOutputFile have at this moment.
/// Async-signal-safe.
void removePendingTemporaryFile();

/// Makes SIGINT, SIGTERM and SIGHUP remove the pending temporary files and then end the process by
/// the same signal (a shell reports 130, 143 and 129). A signal ignored at start stays ignored.
/// Ignores SIGXFSZ, so that a write past the file-size limit fails (EFBIG) and is reported.
void installTemporaryFileCleanup();

} // namespace imagefile
