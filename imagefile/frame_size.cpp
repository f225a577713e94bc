// SPDX-License-Identifier: Apache-2.0
#include "imagefile/frame_size.h"

#include "imagefile/byte_source.h"
#include "imagefile/image_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagefile {

// Opens the file, has the matching reader parse only its header, and sets `width` and `height`
// only when returning true, so a failed call leaves the caller's values untouched.
bool readFrameSize(const std::string &path, int &width, int &height) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info {};
  bool read = false;
  // Directories, pipes and empty files stop here, before a reader is made.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const ByteSource source = ByteSource::file(fd, static_cast<std::uint64_t>(info.st_size));
    std::unique_ptr<ImageReader> reader = makeImageReader(source);
    ImageFileInfo header;
    std::string why;
    if (reader && reader->readInfo(header, why) && header.width > 0 && header.height > 0) {
      // Each axis falls back to the image's own size separately.
      width = header.displayWidth > 0 ? header.displayWidth : header.width;
      height = header.displayHeight > 0 ? header.displayHeight : header.height;
      read = width > 0 && height > 0;
    }
  }
  close(fd);
  return read;
}

} // namespace imagefile
