// SPDX-License-Identifier: Apache-2.0
#include <host/StatusLog.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Checks the host's string, status and object handle by value, then the status log through its
// captures. Only the newest live capture collects a line, so the capture tests turn on the order
// in which captures are made and ended. They write from several threads, end captures out of order
// and compare or count what each one got. The last test covers the folding of repeated lines into
// a count.
TEST(MString, CopiesConcatenatesAndCompares) {
  MString a("uv");
  MString b = a;
  b += MString("Coord");
  EXPECT_STREQ(a.asChar(), "uv");
  EXPECT_STREQ(b.asChar(), "uvCoord");
  EXPECT_EQ(b.length(), 7u);
  EXPECT_TRUE(b == "uvCoord");
  EXPECT_TRUE(a != b);
  EXPECT_STREQ(MString(static_cast<const char *>(nullptr)).asChar(), "");
  const MString &same = a;
  // Self-assignment through a reference must leave the text intact.
  a = same;
  EXPECT_STREQ(a.asChar(), "uv");
}

TEST(MStatus, PerrorWritesMessageAndStatusText) {
  host::StatusCapture log;
  MStatus(MStatus::kFailure).perror("addAttribute work");
  MStatus(MS::kUnknownParameter).perror(MString("compute"));
  // With no message the line is the status text alone, without a colon.
  MStatus(MS::kInsufficientMemory).perror();
  EXPECT_EQ(log.text(), "addAttribute work: Failure\ncompute: Unknown parameter\n"
                        "Insufficient memory\n");
  EXPECT_TRUE(MStatus());
  EXPECT_FALSE(MStatus(MS::kFailure));
  EXPECT_EQ(MStatus(MS::kUnknownParameter).statusCode(), 5);
  EXPECT_EQ(MStatus::kSuccess, 0);
}

TEST(MObject, NullObjectIsNull) {
  EXPECT_TRUE(MObject::kNullObj.isNull());
  int data = 0;
  const MObject object(&data, 7);
  EXPECT_FALSE(object.isNull());
  EXPECT_TRUE(object != MObject::kNullObj);
  // Null data forces the kind to 0, whatever kind was passed.
  EXPECT_EQ(MObject(nullptr, 7).hostKind(), 0);
}

TEST(StatusCapture, CapturesMayEndInAnyOrderOnAnyThread) {
  host::StatusCapture outer;
  auto first = std::make_unique<host::StatusCapture>();
  std::unique_ptr<host::StatusCapture> second;
  std::thread([&] { second = std::make_unique<host::StatusCapture>(); }).join();
  // The newest capture gets this line, although the thread that made it has finished.
  host::writeStatus("one");
  first.reset(); // ends before the capture made after it
  host::writeStatus("two");
  std::vector<std::string> secondLines;
  std::thread([&] {
    secondLines = second->lines();
    second.reset(); // on another thread than the one that made it
  }).join();
  // Both newer captures are gone, so the outer one collects again.
  host::writeStatus("three");
  EXPECT_EQ(secondLines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(outer.lines(), std::vector<std::string>{"three"});
}

TEST(StatusCapture, LinesWrittenWhileCapturesComeAndGoAreEachCollectedOnce) {
  // Only the newest capture collects, so an older one's lines are final: they are counted, then
  // the capture ends, in an order that is seldom the reverse of creation.
  constexpr int kWriters = 4, kLines = 2000;
  std::vector<std::unique_ptr<host::StatusCapture>> live;
  live.push_back(std::make_unique<host::StatusCapture>());
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      while (!go.load())
        std::this_thread::yield();
      for (int i = 0; i < kLines; ++i)
        host::writeStatus(std::to_string(w) + ":" + std::to_string(i));
    });
  std::mt19937 rng(7u);
  std::size_t collected = 0;
  go.store(true);
  for (int round = 0; round < 300; ++round) {
    live.push_back(std::make_unique<host::StatusCapture>());
    // The limit of 1 to 3 captures is drawn anew at each check.
    while (live.size() > 1 + rng() % 3) {
      // The modulus leaves out the last index, so the newest capture, which is still collecting,
      // is never ended here.
      const std::size_t older = rng() % (live.size() - 1);
      collected += live[older]->lines().size();
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(older));
    }
  }
  // Joining first makes the newest capture's lines final too; the total must be 4 * 2000 = 8000.
  for (std::thread &t : writers)
    t.join();
  for (const auto &capture : live)
    collected += capture->lines().size();
  EXPECT_EQ(collected, static_cast<std::size_t>(kWriters * kLines));
}

TEST(StatusCapture, ALineThatComesAgainIsCountedNotRepeated) {
  host::StatusCapture log;
  for (int i = 0; i < 2048; ++i)
    host::writeStatus("compute getting color attr: Failure");
  // A different line ends the run: 2048 writes give the line once and a count of 2047.
  host::writeStatus("next");
  for (int i = 0; i < 3; ++i)
    host::writeStatus("again");
  // The flush writes the pending count of 2 and ends the run, so the next "again" appears in full.
  host::flushStatus();
  host::writeStatus("again");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "compute getting color attr: Failure",
                             "status log: 2047 more of the line above, not shown", "next", "again",
                             "status log: 2 more of the line above, not shown", "again"}));
}
