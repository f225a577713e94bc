// SPDX-License-Identifier: Apache-2.0
#include "sequence/input_check.h"

#include "image/parallel_for.h"
#include "imagefile/texture_file.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

namespace sequence {
namespace {

/// Threads at most for the headers: reading them waits on the file system more than it computes.
constexpr int kMaxHeaderThreads = 32;

// A failure becomes data: the reason stays in `error` and `read` stays false, so one bad file does
// not stop the others from being read. Width and height are then still 0 and mean nothing.
FileHeader headerOf(const FrameFile &file) {
  FileHeader header;
  imagefile::ImageFileSize size;
  if (imagefile::readImageFileSize(file.path, size, header.error, {}, file.layer)) {
    header.read = true;
    header.width = size.displayWidth;
    header.height = size.displayHeight;
  }
  return header;
}

std::string sizeText(const std::pair<int, int> &size) {
  return std::to_string(size.first) + "x" + std::to_string(size.second);
}

} // namespace

std::vector<FileHeader> readHeaders(const std::vector<FrameFile> &files, int threads) {
  std::vector<FileHeader> headers(files.size());
  // With 64 from threadsFor and five files, the count goes to 32 and then to 5. The inner max
  // keeps it at 1 for an empty list.
  threads = std::clamp(image::threadsFor(threads), 1, kMaxHeaderThreads);
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads),
                                                   std::max<std::size_t>(1, files.size())));
  // fetch_add hands each index to one thread only, so no two threads write the same element.
  // `headers` has its full size before any thread starts and is not resized, so the writes need no
  // lock.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();)
      headers[i] = headerOf(files[i]);
  };
  std::vector<std::thread> workers;
  // Counts from 1 because the calling thread is a worker too, through work() below; the files are
  // read even if no other thread could start.
  for (int t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error &) {
      break; // fewer threads: the others take the files
    }
  }
  work();
  // The workers use this function's locals by reference, so they must end before it returns.
  for (std::thread &worker : workers)
    worker.join();
  return headers;
}

// Works in two passes, because the usual size is known only once every readable header is counted;
// that way an odd first frame is reported instead of all the others. Unreadable headers have no
// vote.
std::vector<InputProblem> checkFrameInputs(const std::vector<FrameFile> &files,
                                           const std::vector<FileHeader> &headers) {
  // Each image's most common size, and the first file that has it.
  struct Count {
    std::size_t files = 0, first = 0;
  };
  std::map<std::size_t, std::map<std::pair<int, int>, Count>> sizes;
  for (std::size_t i = 0; i < files.size() && i < headers.size(); ++i) {
    if (!headers[i].read)
      continue;
    Count &count = sizes[files[i].image][{headers[i].width, headers[i].height}];
    if (count.files++ == 0)
      count.first = i;
  }
  std::map<std::size_t, std::pair<int, int>> common;
  for (const auto &[image, counts] : sizes) {
    const auto best =
        std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
          // On equal counts the size seen earlier ranks higher. For 4x4, 8x4, 8x4, 4x4 both have
          // two files, first at 0 and at 1, so 4x4 wins.
          return a.second.files < b.second.files ||
                 (a.second.files == b.second.files && a.second.first > b.second.first);
        });
    common[image] = best->first;
  }
  std::vector<InputProblem> problems;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FrameFile &file = files[i];
    // A file without a header entry is reported, not passed over in silence.
    if (i >= headers.size()) {
      problems.push_back({file.frame, file.where + ": " + file.path + ": not checked"});
      continue;
    }
    const FileHeader &header = headers[i];
    if (!header.read) {
      problems.push_back({file.frame, file.where + ": " + header.error});
      continue;
    }
    // The lookup finds an entry here: this file's header was read, so the first pass counted at
    // least this one for its image.
    const std::string wrong = sizeProblem(file.where, file.path, {header.width, header.height},
                                          common[file.image], "the sequence's other frames");
    if (!wrong.empty())
      problems.push_back({file.frame, wrong});
  }
  return problems;
}

std::string sizeProblem(const std::string &where, const std::string &path, std::pair<int, int> size,
                        std::pair<int, int> expected, const std::string &whose) {
  if (size == expected)
    return {};
  return where + ": " + path + ": " + sizeText(size) + ", not the " + sizeText(expected) + " of " +
         whose;
}

std::vector<InputProblem> checkInputs(const std::vector<FrameFile> &files, int threads) {
  return checkFrameInputs(files, readHeaders(files, threads));
}

} // namespace sequence
