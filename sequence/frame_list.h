// SPDX-License-Identifier: Apache-2.0
#pragma once

// Frame lists as farms and pipelines write them (--frames), the contiguous chunks an array job
// splits them into (--chunk), and a list written back in short form for logs.

#include <cstddef>
#include <string>
#include <vector>

namespace sequence {

/// Largest frame number (and the negative of the smallest) and largest number of frames that a
/// frame list holds.
constexpr int kMaxFrameNumber = 999999999;
constexpr std::size_t kMaxFrames = 1000000;

/// Parses a frame list: comma-separated items, each FRAME, FIRST-LAST, FIRST-LASTxSTEP or
/// FIRST-LAST:STEP (FIRST <= LAST, STEP >= 1; the frames FIRST, FIRST+STEP, ... up to LAST).
/// Frame numbers run from -kMaxFrameNumber to kMaxFrameNumber ("-5--1" is -5 to -1); the frames
/// keep the order given, each at most once, at most kMaxFrames in all. False, with `error` set to
/// what is wrong (without the option's name), otherwise.
bool parseFrameList(const std::string &text, std::vector<int> &frames, std::string &error);

/// The list in short form, as parseFrameList reads it back into the same frames: runs of three
/// or more frames an equal step apart as FIRST-LAST or FIRST-LASTxSTEP, other frames alone
/// ("1001-1048", "1-99x2,200").
std::string describeFrameList(const std::vector<int> &frames);

/// Which chunk of a list to take: the index-th (from 1) of count.
struct Chunk {
  int index = 0, count = 0; ///< 0 of 0: no chunk, the whole list
};

/// Parses "K/N" (1 <= K <= N <= kMaxFrames). False, with `error`, otherwise.
bool parseChunk(const std::string &text, Chunk &chunk, std::string &error);

/// The chunk's frames: the list cut, in its order, into chunk.count contiguous runs whose lengths
/// differ by one at most (the longer ones first), and the chunk.index-th of them. Every frame is
/// in exactly one chunk; a chunk of a list shorter than chunk.count may be empty. The whole list
/// when chunk.count is 0.
std::vector<int> chunkOf(const std::vector<int> &frames, const Chunk &chunk);

} // namespace sequence
