// SPDX-License-Identifier: Apache-2.0
// The check of a sequence's inputs before its first frame renders (sequence::checkInputs): the
// headers of 10,000 frames' plates, on one thread and on all cores, beside reading one frame's
// plate whole (what finding a missing plate only when its frame is reached costs per frame).
// The plates are 2048x1152 half-float OpenEXR (zip) and 8-bit PNG files, each frame's name a
// hard link to one file, in input_check_benchmark.plates/ in the current folder (the build
// folder), made on the first run. Run from the build folder:
//   ./input_check_benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and compare the medians: the ratios are what the figures mean.

#include "imagefile/image_encoding.h"
#include "imagefile/texture_file.h"
#include "sequence/input_check.h"
#include "testsupport/test_images.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10000;

/// The plates of kFrames frames in `format`, made once: plate.1001.exr to plate.11000.exr.
std::vector<sequence::FrameFile> plates(imagefile::FileFormat format) {
  const std::string extension = format == imagefile::FileFormat::Exr ? ".exr" : ".png";
  const fs::path folder = fs::absolute("input_check_benchmark.plates");
  const fs::path original = folder / ("original" + extension);
  fs::create_directories(folder);
  if (!fs::exists(original)) {
    imagefile::OutputSettings settings;
    settings.format = format;
    settings.depth = format == imagefile::FileFormat::Exr ? imagefile::OutputDepth::Half
                                                          : imagefile::OutputDepth::UInt8;
    std::vector<unsigned char> bytes;
    std::string error;
    if (!imagefile::encodeImage(testsupport::smoothImage(2048, 1152), settings, bytes, error))
      throw std::runtime_error(error);
    std::ofstream(original, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<sequence::FrameFile> files;
  for (int f = 1001; f < 1001 + kFrames; ++f) {
    const fs::path name = folder / ("plate." + std::to_string(f) + extension);
    if (!fs::exists(name))
      fs::create_hard_link(original, name);
    files.push_back({f, 0, "--texture", name.string(), {}});
  }
  return files;
}

void checkHeaders(benchmark::State &state, imagefile::FileFormat format) {
  const std::vector<sequence::FrameFile> files = plates(format);
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::vector<sequence::InputProblem> problems = sequence::checkInputs(files, threads);
    if (!problems.empty())
      state.SkipWithError(problems.front().message.c_str());
    benchmark::DoNotOptimize(problems.data());
  }
  state.counters["frames"] = kFrames;
  state.counters["frames/s"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void readWhole(benchmark::State &state, imagefile::FileFormat format) {
  const std::vector<sequence::FrameFile> files = plates(format);
  for (auto _ : state) {
    image::Texture texture;
    std::string error;
    if (!imagefile::readTextureFile(files.front().path, image::TextureColorspace::Auto, texture,
                                    error))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(texture.data());
  }
}

void BM_CheckHeadersExr(benchmark::State &state) {
  checkHeaders(state, imagefile::FileFormat::Exr);
}
void BM_CheckHeadersPng(benchmark::State &state) {
  checkHeaders(state, imagefile::FileFormat::Png);
}
void BM_ReadOneFrameExr(benchmark::State &state) { readWhole(state, imagefile::FileFormat::Exr); }
void BM_ReadOneFramePng(benchmark::State &state) { readWhole(state, imagefile::FileFormat::Png); }

// Threads: 1, and 0 (as many as there are cores, up to the check's own bound).
BENCHMARK(BM_CheckHeadersExr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckHeadersPng)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOneFrameExr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOneFramePng)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
