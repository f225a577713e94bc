// SPDX-License-Identifier: Apache-2.0
#include "cli/frame_sequence.h"

#include "cli/progress_bar.h"
#include "cli/quiet_standard_error.h"
#include "image/parallel_for.h"
#include "imagefile/image_file_output.h"
#include "imagefile/texture_file.h"
#include "renderjob/display_window.h"
#include "sequence/input_check.h"
#include "sequence/process_usage.h"
#include "sequence/sequence_log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

namespace cli {

using renderjob::FramePattern;
using renderjob::withDisplayWindow;

namespace {

/// Samples a lane renders per frame at least before the frames share the threads with no other
/// lane: frames with fewer run in several lanes at once (up to kMaxLanes).
constexpr std::uint64_t kLaneSamples = 1u << 20;
constexpr int kMaxLanes = 4;

/// A frame that ended: written (with the seconds since it was claimed) or failed.
struct FrameEnded {
  std::size_t index = 0;
  bool failed = false;
  double seconds = 0.0;
  std::string message; ///< why it failed
};

/// What the lanes of a sequence share.
class Progress {
public:
  explicit Progress(const FrameSequence::Settings &settings)
      : s_(settings), claimed_(settings.frames.size()) {}

  /// The next frame's index for a lane to render; false when there is none or the sequence stops.
  bool claim(std::size_t &index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || next_ >= s_.frames.size())
      return false;
    index = next_++;
    claimed_[index] = std::chrono::steady_clock::now();
    return true;
  }
  bool stopped() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  void done(std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++ended_;
    events_.push_back(FrameEnded{
        index,
        false,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - claimed_[index]).count(),
        {}});
    changed_.notify_all();
  }
  void fail(std::size_t index, const std::string &message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Without keepGoing the first failure is the one reported: it stops the sequence, and frames
    // already in flight then fail or not by chance.
    if (!stopped_ || s_.keepGoing)
      events_.push_back(FrameEnded{index, true, 0.0, message});
    failed_.push_back(s_.frames[index]);
    if (!s_.keepGoing)
      stopped_ = true;
    ++ended_;
    changed_.notify_all();
  }
  void laneEnded() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++lanesEnded_;
    changed_.notify_all();
  }

  /// Waits until something changes or a tenth of a second has passed; hands over the frames
  /// ended since the last call (the failures reported) and how many have ended; true while a
  /// lane still runs.
  bool wait(int lanes, std::vector<FrameEnded> &events, std::size_t &ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(100),
                      [&] { return !events_.empty() || lanesEnded_ == lanes; });
    events.swap(events_);
    events_.clear();
    ended = ended_;
    return lanesEnded_ < lanes;
  }

  std::vector<int> failed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

private:
  const FrameSequence::Settings &s_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0, ended_ = 0;
  int lanesEnded_ = 0;
  bool stopped_ = false;
  std::vector<int> failed_;
  std::vector<FrameEnded> events_;
  std::vector<std::chrono::steady_clock::time_point> claimed_;
};

/// A frame's images as read, before they take the place of the lane's.
struct Staged {
  std::vector<Texture> texels;       ///< one per lane image
  imagefile::ImageMetadata metadata; ///< of the lane's metadataImage
};

/// Reads the images of `frame` into `staging`; "" or the failure.
std::string readFrame(const FrameLane &lane, int frame, Staged &staging) {
  for (std::size_t i = 0; i < lane.images.size(); ++i) {
    const FrameImage &image = lane.images[i];
    std::string error;
    bool read;
    {
      const QuietStandardError quiet;
      read = imagefile::readTextureFile(
          FramePattern(image.path).expand(frame), image.colorspace, staging.texels[i], error, {},
          static_cast<int>(i) == lane.metadataImage ? &staging.metadata : nullptr,
          static_cast<bool>(lane.alpha), image.layer, &staging.texels[i]);
    }
    if (!read)
      return image.where + ": " + error;
  }
  return {};
}

std::future<std::string> startReading(const FrameLane &lane, int frame, Staged &staging) {
  try {
    return std::async(std::launch::async,
                      [&lane, frame, &staging] { return readFrame(lane, frame, staging); });
  } catch (const std::system_error &) {
    // No thread to spare: read now.
    std::promise<std::string> read;
    read.set_value(readFrame(lane, frame, staging));
    return read.get_future();
  }
}

/// A rendered frame: width * height pixels of 3 values, or 4 with an alpha.
struct Pixels {
  int width = 0, height = 0;
  render::LookupPlan::Pixels values;
};

/// Encodes and writes one frame's pixels in `format`, calling `encoded` once they are no longer
/// needed (before the file is synced and put in place); reports the outcome to `progress`.
void writeFrame(const FrameSequence::Settings &s, const FramePattern &output, Progress &progress,
                std::size_t index, const Pixels &pixels, const imagefile::ImageMetadata &metadata,
                const imagefile::OutputSettings &format, const std::function<void()> &encoded) {
  const std::string path = output.expand(s.frames[index]);
  // The whole frame is one band of the file's encoder; where its format compresses blocks apart,
  // they are encoded ahead, each converted and compressed on one of the threads.
  imagefile::ImageFileOutput file;
  std::string error;
  bool rows = file.open(path, pixels.width, pixels.height, format, &metadata, error);
  if (const int block = rows ? file.blockRows() : 0; block > 0) {
    const std::size_t rowValues = static_cast<std::size_t>(pixels.width) * (format.alpha ? 4u : 3u);
    std::mutex failure;
    image::parallelFor((pixels.height + block - 1) / block, format.threads, [&](int b) {
      const int y = b * block;
      std::string why;
      if (!file.encodeAhead(y, std::min(block, pixels.height - y),
                            pixels.values.data() + static_cast<std::size_t>(y) * rowValues, why)) {
        const std::lock_guard<std::mutex> lock(failure);
        if (rows)
          error = why;
        rows = false;
      }
    });
  }
  rows = rows && file.writeRows(pixels.values.data(), pixels.height, error);
  encoded();
  if (!rows || !file.close(error))
    progress.fail(index, "--output: " + error);
  else
    progress.done(index);
}

/// Puts the frame's images read into `staging` in the place of the lane's; `staging` then holds
/// the frame before's texels, whose storage the next read may reuse.
void swapIn(FrameLane &lane, Staged &staging) {
  for (std::size_t i = 0; i < lane.images.size(); ++i)
    lane.images[i].swapIn(staging.texels[i]);
  if (lane.metadataImage >= 0)
    std::swap(lane.metadata, staging.metadata);
}

/// Rendered frames a lane encodes while it renders the next: several at a time, since encoding a
/// large frame takes longer than rendering it (a 2048x1152 half zip OpenEXR frame: about 0.12
/// processor seconds, three times the 0.035 of its replay from the lookup plan).
constexpr std::size_t kWritesInFlight = 3;
/// Files a lane has open at most: the encoded frames' files are synced and put in place while
/// the next frames render and encode, their pixels' storage already reused.
constexpr std::size_t kFilesOpen = 8;

/// Renders the lane's next frame into `pixels` (its storage reused from frame to frame), by the
/// lane's plan; false, with `error`, on failure.
bool renderFrame(FrameLane &lane, Pixels &pixels, std::string &error) {
  pixels.width = lane.renderer->outputWidth();
  pixels.height = lane.renderer->outputHeight();
  return lane.plan->renderFrame(*lane.renderer, pixels.values, error);
}

/// A frame being encoded and written: its pixels, what its file records, and the job's two ends:
/// its pixels encoded (the storage then free), and its file in place.
struct Write {
  Pixels pixels;
  imagefile::ImageMetadata metadata;
  imagefile::OutputSettings format; ///< the sequence's, with this frame's frame
  std::promise<void> encodedSignal;
  std::future<void> encoded, done;
  bool returned = false; ///< its pixels' storage taken back by the lane
};

bool ready(const std::future<void> &f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

/// The problem of a frame whose plate (the image that gives the frame its size) is not `plate`
/// in size, the sequence's first frame's; "" when it is, or when no plate changes with the frame.
std::string plateSizeProblem(const FrameLane &lane, int frame, std::pair<int, int> plate) {
  if (lane.metadataImage < 0 || lane.sizeSource == nullptr || lane.sizeSource->empty() ||
      plate.first <= 0)
    return {};
  const FrameImage &image = lane.images[static_cast<std::size_t>(lane.metadataImage)];
  return sequence::sizeProblem(image.where, FramePattern(image.path).expand(frame),
                               {lane.sizeSource->displayWidth(), lane.sizeSource->displayHeight()},
                               plate, "the sequence's first frame");
}

/// A lane's frames, one after another, starting with frame `index` whose images `reading` reads
/// (or has read and, with `swapped`, put in place). A frame whose plate is not of the size
/// `plate` is a bad frame.
void runLane(const FrameSequence::Settings &s, const FramePattern &output, Progress &progress,
             FrameLane &lane, Staged &staging, std::size_t index, std::future<std::string> reading,
             bool swapped, std::pair<int, int> plate) {
  Pixels rendered;
  // Frames being encoded and written, oldest first, and the storage of frames encoded.
  std::deque<std::unique_ptr<Write>> writing;
  std::vector<Pixels> spare;
  // Takes back the storage of the frames encoded, and lets go of the writes ended at the front.
  const auto reap = [&] {
    for (const std::unique_ptr<Write> &w : writing)
      if (!w->returned && ready(w->encoded)) {
        w->returned = true;
        spare.push_back(std::move(w->pixels));
      }
    while (!writing.empty() && writing.front()->returned && ready(writing.front()->done)) {
      writing.front()->done.get();
      writing.pop_front();
    }
  };
  const auto encoding = [&] {
    return static_cast<std::size_t>(
        std::count_if(writing.begin(), writing.end(),
                      [](const std::unique_ptr<Write> &w) { return !w->returned; }));
  };
  // Set once the lane renders no more: a write then frees its frame's storage as it ends, so that
  // the last frames' memory goes back while the others are still being written.
  std::atomic<bool> finished{false};
  for (;;) {
    const std::size_t current = index;
    const std::string readError = reading.get();
    if (progress.stopped())
      break; // a frame failed: no further frame starts
    if (!readError.empty()) {
      progress.fail(current, readError);
      if (!progress.claim(index))
        break;
      reading = startReading(lane, s.frames[index], staging);
      continue;
    }
    if (!swapped)
      swapIn(lane, staging);
    swapped = false;
    const bool more = progress.claim(index);
    if (more)
      reading = startReading(lane, s.frames[index], staging);
    if (const std::string wrong = plateSizeProblem(lane, s.frames[current], plate);
        !wrong.empty()) {
      progress.fail(current, wrong);
      if (!more)
        break;
      continue;
    }
    const Texture *plateTexture = lane.sizeSource;
    if (s.plateWindows && plateTexture != nullptr && !plateTexture->empty()) {
      lane.renderer->setSize(plateTexture->width(), plateTexture->height());
      lane.renderer->setWindow({plateTexture->displayX(), plateTexture->displayY(),
                                plateTexture->displayWidth(), plateTexture->displayHeight()});
    } else if (s.width == 0 && lane.sizeSource != nullptr && !lane.sizeSource->empty())
      lane.renderer->setSize(lane.sizeSource->displayWidth() + 2 * lane.settings.borderX,
                             lane.sizeSource->displayHeight() + 2 * lane.settings.borderY);
    // The frame has an alpha when one of its images has (a plate's frames may differ).
    const bool alpha = lane.alpha && lane.builder != nullptr && lane.builder->hasAlpha();
    if (alpha != (lane.renderer->channels() == 4))
      lane.renderer->setAlpha(alpha ? lane.alpha : NetworkFactory());
    std::string error;
    if (!renderFrame(lane, rendered, error)) {
      progress.fail(current, "render: " + error);
    } else {
      // At most kWritesInFlight frames are being encoded, and kFilesOpen files open; the storage
      // of an encoded frame is reused.
      reap();
      while (encoding() >= kWritesInFlight) {
        for (const std::unique_ptr<Write> &w : writing)
          if (!w->returned) {
            w->encoded.wait();
            break;
          }
        reap();
      }
      while (writing.size() >= kFilesOpen) {
        writing.front()->done.wait();
        reap();
      }
      auto w = std::make_unique<Write>();
      w->encoded = w->encodedSignal.get_future();
      std::swap(rendered, w->pixels);
      if (!spare.empty()) {
        rendered = std::move(spare.back());
        spare.pop_back();
      }
      w->metadata = lane.metadata;
      w->format = withDisplayWindow(s.format, *lane.renderer);
      if (s.plateWindows && plateTexture != nullptr && !plateTexture->empty()) {
        w->format.displayOriginX = plateTexture->dataX() + plateTexture->displayX();
        w->format.displayOriginY = plateTexture->dataY() + plateTexture->displayY();
      }
      w->format.alpha = alpha;
      for (const imagefile::ImageMetadata::Attribute &a : s.recorded.attributes)
        w->metadata.setText(a.name, a.value);
      Write *const job = w.get();
      const auto write = [&s, &output, &progress, &finished, current, job] {
        // The lane takes the storage back once told (told once, whatever happens), unless it
        // renders no more.
        bool told = false;
        const auto encoded = [&] {
          if (told)
            return;
          told = true;
          if (finished.load())
            render::LookupPlan::Pixels().swap(job->pixels.values);
          job->encodedSignal.set_value();
        };
        try {
          writeFrame(s, output, progress, current, job->pixels, job->metadata, job->format,
                     encoded);
        } catch (...) {
          encoded();
          throw;
        }
      };
      try {
        w->done = std::async(std::launch::async, write);
      } catch (const std::system_error &) {
        write();
        std::promise<void> ended;
        ended.set_value();
        w->done = ended.get_future();
      }
      writing.push_back(std::move(w));
    }
    if (!more)
      break;
  }
  finished = true;
  rendered = Pixels();
  spare.clear();
  // No frame follows: the images' storage (the last frame's and the one before's) goes now too.
  for (std::size_t i = 0; i < lane.images.size(); ++i) {
    Texture none;
    lane.images[i].swapIn(none);
    staging.texels[i] = Texture();
  }
  for (std::unique_ptr<Write> &w : writing) {
    w->encoded.wait();
    if (!w->returned)
      w->pixels = Pixels();
    w->done.get();
    w.reset();
  }
}

std::string frameList(const std::vector<int> &frames) {
  std::string text;
  for (const int f : frames)
    text += (text.empty() ? "" : ", ") + std::to_string(f);
  return text;
}

/// Every file the frames of `frames` read: each of the lane's images that changes with the frame,
/// for each frame.
std::vector<sequence::FrameFile> frameFiles(const FrameLane &lane, const std::vector<int> &frames) {
  std::vector<sequence::FrameFile> files;
  files.reserve(frames.size() * lane.images.size());
  for (std::size_t i = 0; i < lane.images.size(); ++i) {
    const FramePattern pattern(lane.images[i].path);
    for (const int frame : frames)
      files.push_back(
          {frame, i, lane.images[i].where, pattern.expand(frame), lane.images[i].layer});
  }
  std::stable_sort(
      files.begin(), files.end(),
      [](const sequence::FrameFile &a, const sequence::FrameFile &b) { return a.frame < b.frame; });
  return files;
}

} // namespace

namespace {

/// One run of FrameSequence::run, in its steps: the first lane made and every frame's inputs
/// checked, the lanes made and started, their frames followed to the end, and the summary.
class SequenceRun {
public:
  SequenceRun(const FrameSequence::Settings &settings, const FrameSequence::LaneMaker &makeLane)
      : settings_(settings), s_(settings), makeLane_(makeLane),
        log_(settings.program, settings.logFormat, settings.logLines,
             [](const std::string &line) { QuietStandardError::writeLine(line); }),
        threads_(image::threadsFor(settings.threads)) {}

  int run() {
    if (settings_.frames.empty()) {
      log_.started(settings_.frames, settings_.output, settings_.chunk, settings_.listed);
      log_.finished(0, 0, settings_.output, elapsed(), {});
      return 0;
    }
    openTerminal();
    // The first lane is made now: its images tell which files every frame reads, and those are
    // checked before any frame is rendered.
    lanes_.push_back(std::make_unique<FrameLane>());
    if (const int status = makeLane_(*lanes_[0]); status != 0)
      return status;
    // The network is built: the sequence starts.
    log_.started(settings_.frames, settings_.output, settings_.chunk, settings_.listed);
    if (const int status = checkInputs(); status != 0)
      return status;
    const FramePattern output(s_.output);
    Progress progress(s_);
    ProgressBar bar(terminal_ != nullptr ? terminal_.get() : stderr, s_.progress, s_.progressDelay);
    if (!s_.frames.empty()) {
      std::size_t first = 0;
      progress.claim(first);
      const std::string firstError = readFirstFrame(first);
      if (const int status = makeLanes(); status != 0)
        return status;
      std::vector<std::thread> running;
      if (const int status = startLanes(output, progress, first, firstError, running); status != 0)
        return status;
      follow(progress, bar, static_cast<int>(running.size()));
      for (std::thread &thread : running)
        thread.join();
      bar.finish();
      failed_ = progress.failed();
    }
    return summarise();
  }

private:
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  /// The bar draws on standard error as it is now, before any frame is read: frames are read with
  /// it quieted (see QuietStandardError) while others render.
  void openTerminal() {
    if (!settings_.progress)
      return;
    if (const int fd = dup(STDERR_FILENO); fd >= 0) {
      terminal_.reset(fdopen(fd, "w"));
      if (terminal_ == nullptr)
        close(fd);
    }
  }

  /// Checks every frame's inputs from their headers: without keepGoing a frame with a missing or
  /// bad input stops the sequence (1), with it the frame is left out.
  int checkInputs() {
    if (!settings_.checkInputs)
      return 0;
    const std::vector<sequence::InputProblem> problems =
        sequence::checkInputs(frameFiles(*lanes_[0], settings_.frames), threads_);
    for (const sequence::InputProblem &problem : problems) {
      log_.error(problem.message, &problem.frame);
      if (refused_.empty() || refused_.back() != problem.frame)
        refused_.push_back(problem.frame);
    }
    if (refused_.empty())
      return 0;
    if (!settings_.keepGoing) {
      log_.error(std::to_string(refused_.size()) + " of " +
                 std::to_string(settings_.frames.size()) + " frames have missing or bad inputs: " +
                 frameList(refused_) + "; no frame rendered (--keep-going renders the others)");
      log_.finished(0, settings_.frames.size(), settings_.output, elapsed(), refused_);
      return 1;
    }
    s_.frames.clear();
    for (const int f : settings_.frames)
      if (!std::binary_search(refused_.begin(), refused_.end(), f))
        s_.frames.push_back(f);
    return 0;
  }

  /// The first lane reads the first frame now: its size tells how many lanes the frames fill.
  std::string readFirstFrame(std::size_t first) {
    staging_.push_back(Staged{std::vector<Texture>(lanes_[0]->images.size()), {}});
    std::string error = readFrame(*lanes_[0], s_.frames[first], staging_[0]);
    // The first frame's plate gives the size every frame's plate must have (with --size too).
    if (const int i = lanes_[0]->metadataImage; error.empty() && i >= 0) {
      const Texture &t = staging_[0].texels[static_cast<std::size_t>(i)];
      if (!t.empty())
        plate_ = {t.displayWidth(), t.displayHeight()};
    }
    std::uint64_t width = 512, height = 512;
    if (s_.width > 0) {
      width = static_cast<std::uint64_t>(s_.width);
      height = static_cast<std::uint64_t>(s_.height);
    } else if (error.empty()) {
      swapIn(*lanes_[0], staging_[0]);
      if (const Texture *t = lanes_[0]->sizeSource; t != nullptr && !t->empty()) {
        width = static_cast<std::uint64_t>(t->displayWidth());
        height = static_cast<std::uint64_t>(t->displayHeight());
      }
    }
    const std::uint64_t samples = width * height * static_cast<std::uint64_t>(s_.samples) *
                                  static_cast<std::uint64_t>(s_.samples);
    laneCount_ = static_cast<int>(std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(kMaxLanes), std::max<std::uint64_t>(1, kLaneSamples / samples),
         s_.frames.size(), static_cast<std::uint64_t>(threads_)}));
    return error;
  }

  /// The other lanes, and every lane's renderer with its share of the threads.
  int makeLanes() {
    for (int l = 1; l < laneCount_; ++l) {
      lanes_.push_back(std::make_unique<FrameLane>());
      if (const int status = makeLane_(*lanes_.back()); status != 0)
        return status;
      staging_.push_back(Staged{std::vector<Texture>(lanes_.back()->images.size()), {}});
    }
    for (const std::unique_ptr<FrameLane> &lane : lanes_) {
      lane->settings.threads = threads_ / laneCount_;
      lane->renderer = std::make_unique<Renderer>(lane->factory, lane->settings);
      // A plan pays once a lane renders a second frame.
      lane->plan = std::make_unique<render::LookupPlan>(
          lane->factory, lane->alpha, s_.frames.size() > static_cast<std::size_t>(laneCount_),
          "no lane renders more than one frame");
    }
    return 0;
  }

  /// A thread per lane, the first on the frame already read; 1 when none can start.
  int startLanes(const FramePattern &output, Progress &progress, std::size_t first,
                 const std::string &firstError, std::vector<std::thread> &running) {
    for (int l = 0; l < laneCount_; ++l) {
      std::size_t index = first;
      std::future<std::string> reading;
      if (l == 0) {
        std::promise<std::string> read;
        read.set_value(firstError);
        reading = read.get_future();
      } else {
        if (!progress.claim(index))
          break;
        reading = startReading(*lanes_[static_cast<std::size_t>(l)], s_.frames[index],
                               staging_[static_cast<std::size_t>(l)]);
      }
      const bool swapped = l == 0 && firstError.empty() && s_.width == 0;
      const auto lane = [this, &output, &progress, l, index,
                         swapped](std::future<std::string> read) {
        runLane(s_, output, progress, *lanes_[static_cast<std::size_t>(l)],
                staging_[static_cast<std::size_t>(l)], index, std::move(read), swapped, plate_);
        progress.laneEnded();
      };
      try {
        running.emplace_back(lane, std::move(reading));
      } catch (const std::system_error &) {
        if (running.empty()) {
          log_.error("cannot start a thread for the frames");
          return 1;
        }
        if (l > 0)
          progress.fail(index, "cannot start a thread for the frame");
        break; // the lanes that run take the other frames
      }
    }
    return 0;
  }

  /// Logs each frame as it ends and keeps the bar up to date until every lane has ended.
  void follow(Progress &progress, ProgressBar &bar, int started) {
    // The frames checked and refused count as ended from the start.
    const std::size_t total = settings_.frames.size(), before = refused_.size();
    std::vector<FrameEnded> events;
    std::string note;
    std::size_t landed = 0; // the frames ended, as their events are taken in turn
    for (bool more = true; more;) {
      more = progress.wait(started, events, ended_);
      for (const FrameEnded &event : events) {
        ++landed;
        const int frame = s_.frames[event.index];
        if (event.failed) {
          bar.finish();
          log_.error(event.message, &frame);
          continue;
        }
        const double left = sequence::secondsLeft(elapsed(), landed, s_.frames.size());
        log_.frameDone(frame, event.seconds, before + landed, total, left);
        note = "frame " + std::to_string(frame) + ", " + sequence::clockTime(left) + " left";
        // Each frame gets its draw, however many ended while this thread waited.
        bar.update(before + landed, total, note);
      }
      bar.update(before + ended_, total, note);
    }
  }

  /// The statistics, the failed frames and the log's last line; the exit status.
  int summarise() {
    const std::size_t total = settings_.frames.size();
    const std::size_t written = ended_ - failed_.size();
    if (s_.stats) {
      const double seconds = elapsed();
      const sequence::ProcessUsage usage = sequence::processUsage();
      std::fprintf(stderr,
                   "frames: %zu written in %.3f s, %.2f frames/s, up to %d at a time; CPU %.2f s "
                   "(%.3f s a frame), peak memory %.1f MiB\n",
                   written, seconds, seconds > 0.0 ? static_cast<double>(written) / seconds : 0.0,
                   laneCount_, usage.cpuSeconds,
                   written > 0 ? usage.cpuSeconds / static_cast<double>(written) : 0.0,
                   static_cast<double>(usage.peakBytes) / (1024.0 * 1024.0));
      std::fprintf(stderr, "%s\n", planSummary().c_str());
    }
    failed_.insert(failed_.end(), refused_.begin(), refused_.end());
    std::sort(failed_.begin(), failed_.end());
    if (!failed_.empty() && s_.keepGoing)
      log_.error(std::to_string(failed_.size()) + " of " + std::to_string(total) +
                 " frames failed: " + frameList(failed_));
    log_.finished(written, total, s_.output, elapsed(), failed_);
    return failed_.empty() ? 0 : 1;
  }

  /// How the frames were rendered: from the lookup plan, by the networks, and why.
  std::string planSummary() const {
    int replayed = 0, networked = 0;
    std::string why;
    for (const std::unique_ptr<FrameLane> &lane : lanes_)
      if (lane->plan != nullptr) {
        replayed += lane->plan->replayedFrames();
        networked += lane->plan->networkFrames();
        if (why.empty())
          why = lane->plan->why();
      }
    return "frames: " + std::to_string(replayed) + " from the lookup plan, " +
           std::to_string(networked) + " by the network" +
           (why.empty() ? std::string() : " (" + why + ")");
  }

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  const FrameSequence::Settings &settings_;
  FrameSequence::Settings s_; ///< the settings, without the frames whose inputs were refused
  const FrameSequence::LaneMaker &makeLane_;
  sequence::SequenceLog log_;
  const int threads_;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> terminal_{
      nullptr, [](std::FILE *f) { return f != nullptr ? std::fclose(f) : 0; }};
  std::vector<std::unique_ptr<FrameLane>> lanes_;
  std::vector<Staged> staging_;
  std::pair<int, int> plate_{0, 0}; ///< the first frame's plate's size, once read
  std::vector<int> refused_, failed_;
  std::size_t ended_ = 0;
  int laneCount_ = 0;
};

} // namespace

int FrameSequence::run(const Settings &settings, const LaneMaker &makeLane) {
  return SequenceRun(settings, makeLane).run();
}

} // namespace cli
