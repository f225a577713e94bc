#pragma once

#include <cstddef>
#include <string>

namespace render {

/// Checks, before any rendering, that `path` names a file that can be created in an existing
/// folder (creates and removes a probe file there, as writeOutputFile's temporary file will be).
/// False, with one line naming the path, otherwise.
bool checkOutputFile(const std::string &path, std::string &error);

/// Writes `size` bytes atomically to `path`: into a new temporary file `.<name>.tmp.XXXXXX` in the
/// target's folder (mode 0666 less the umask), renamed over `path` once complete. On failure
/// returns false, sets `error` to one line naming the file, removes the temporary file and leaves
/// any existing file at `path` as it was. Calls must not overlap (see pendingTemporaryPath).
bool writeOutputFile(const std::string &path, const void *data, std::size_t size,
                     std::string &error);

/// The temporary file that writeOutputFile is writing at this moment, or "" when none is in
/// progress. Async-signal-safe.
const char *pendingTemporaryPath();

/// Unlinks the file named by pendingTemporaryPath(), if any. Async-signal-safe.
void removePendingTemporaryFile();

} // namespace render
