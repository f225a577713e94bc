// SPDX-License-Identifier: Apache-2.0
// The module's whole lifetime, many times in one process: load it, create and evaluate nodes of
// its type, delete them, unload it. A leak per lifetime shows as growth of the heap between an
// early and the last round; LeakSanitizer (the asan preset) and valgrind's memcheck (CI) also
// check the whole run for leaks and bad accesses.

#include "ProbeTextureNode.h"
#include "probe_network.h"
#include "radial_remap.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/resource.h>
#endif

// A sanitizer's allocator (AddressSanitizer's or ThreadSanitizer's) counts the bytes in use itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RADIALWARP_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RADIALWARP_SANITIZER_HEAP 1
#endif
#endif
#if defined(RADIALWARP_SANITIZER_HEAP)
// From the sanitizer runtime (GCC ships no header for it): the bytes the program has allocated and
// not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

const std::string kModule = RADIALWARP_MODULE_PATH;
constexpr int kRounds = 200;
/// The round after which every cache of the host, the loader and the C library has its size.
constexpr int kSettledRound = 20;

/// Bytes of heap in use, or -1 where the allocator does not tell (valgrind's replacement malloc
/// reports nothing through mallinfo2, and other C libraries have no mallinfo2).
long long heapInUse() {
#if defined(RADIALWARP_SANITIZER_HEAP)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  if (info.arena == 0 && info.hblkhd == 0)
    return -1;
  return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
#else
  return -1;
#endif
}

/// Whether the growth figures are exact: with a sanitizer's allocator, or with glibc's per-thread
/// cache of freed blocks turned off (GLIBC_TUNABLES=glibc.malloc.tcache_count=0, as the test's
/// CTest entry sets it). Blocks in that cache count as in use, so while it fills, over a hundred
/// rounds or so, the heap and resident figures creep up by a few kilobytes without any leak.
bool exactFigures() {
#if defined(RADIALWARP_SANITIZER_HEAP)
  return true;
#else
  const char *tunables = std::getenv("GLIBC_TUNABLES");
  const char *setting = tunables ? std::strstr(tunables, "glibc.malloc.tcache_count=0") : nullptr;
  if (setting == nullptr)
    return false;
  const char after = setting[std::strlen("glibc.malloc.tcache_count=0")];
  return after == '\0' || after == ':';
#endif
}

/// The peak resident set in bytes, or -1 where it is not measured: on Windows, and under a
/// sanitizer, whose shadow memory and quarantine of freed blocks grow it on purpose. (The peak, not
/// the current size: reading /proc/self/statm allocates stdio buffers, which moves the heap it
/// measures.)
long long peakResidentBytes() {
#if defined(RADIALWARP_SANITIZER_HEAP) || defined(_WIN32)
  return -1;
#else
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    return -1;
  return static_cast<long long>(usage.ru_maxrss) * 1024;
#endif
}

struct Sample {
  float u, v;
};
const Sample kSamples[] = {{0.7f, 0.5f}, {0.3f, 0.8f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {0.95f, 0.1f}};
const MFloatVector kFill(0.9f, 0.8f, 0.7f);

/// Warp nodes, each pulling a texture at its warped pair, evaluated at every sample.
void evaluateNetwork(host::Graph &graph, std::vector<host::Node *> &warps) {
  for (int i = 0; i < 3; ++i) {
    std::string error;
    host::Node *warp = warpOverProbe(graph, kFill, error);
    ASSERT_NE(warp, nullptr) << error;
    warps.push_back(warp);
  }
  for (host::Node *warp : warps)
    for (const Sample &s : kSamples) {
      ASSERT_TRUE(warp->plug("uvCoord").setFloat2(s.u, s.v));
      MStatus status;
      const MFloatVector got = warp->plug("outColor").getColor(&status);
      ASSERT_TRUE(status);
      const RadialRemap m = remapRadial(s.u, s.v, 0.5f, -0.45f);
      const MFloatVector want = m.outside ? kFill : ProbeTextureNode::colourAt(m.u, m.v);
      ASSERT_TRUE(got == want) << "at (" << s.u << ", " << s.v << ")";
    }
}

/// One lifetime of the module; the nodes go partly by deleteNode, the rest with their graph.
void oneLifetime() {
  std::string error;
  const host::LoadedPlugin *plugin = host::loadPlugin(kModule, &error);
  ASSERT_NE(plugin, nullptr) << error;
  ASSERT_NE(host::findNodeType("radialWarp"), nullptr);
  {
    host::Graph graph;
    std::vector<host::Node *> warps;
    ASSERT_NO_FATAL_FAILURE(evaluateNetwork(graph, warps));
    ASSERT_TRUE(graph.deleteNode(warps.front()));
    ASSERT_EQ(host::findNodeType("radialWarp")->liveNodes.load(), 2);
  }
  ASSERT_TRUE(host::unloadPlugin(kModule, &error)) << error;
  ASSERT_EQ(host::findNodeType("radialWarp"), nullptr);
  ASSERT_TRUE(host::loadedPlugins().empty());
#if !defined(_WIN32)
  // Unloaded means unmapped: nothing in the module (a unique symbol, say) keeps it open.
  void *still = dlopen(kModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still != nullptr)
    dlclose(still);
  ASSERT_EQ(still, nullptr) << "the module is still mapped after unloadPlugin";
#endif
}

TEST(RadialWarpPluginLifetime, TwoHundredLoadEvaluateUnloadRoundsLeaveNoGrowth) {
  ASSERT_TRUE(ProbeTextureNode::registerType());
  // Where malloc is replaced by a tool that does not report (valgrind), that tool's bookkeeping of
  // each load grows the resident set too, so neither figure is compared.
  const bool measured = heapInUse() >= 0;
  long long heapSettled = -1, residentSettled = -1;
  for (int round = 1; round <= kRounds; ++round) {
    oneLifetime();
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "in round " << round;
      return;
    }
    if (round == kSettledRound) {
      heapSettled = heapInUse();
      residentSettled = measured ? peakResidentBytes() : -1;
    }
  }
  const long long heap = heapInUse();
  const long long resident = measured ? peakResidentBytes() : -1;
  if (heapSettled >= 0 && heap >= 0)
    std::printf("heap in use after round %d: %lld bytes, after round %d: %lld bytes\n",
                kSettledRound, heapSettled, kRounds, heap);
  else
    std::printf("heap in use and resident set: not measured (the allocator does not say)\n");
  if (residentSettled >= 0 && resident >= 0)
    std::printf("peak resident after round %d: %lld bytes, after round %d: %lld bytes\n",
                kSettledRound, residentSettled, kRounds, resident);
  // Exact figures may grow by 256 bytes in all, so even a small block leaked each round shows;
  // while glibc's cache fills they may creep by some kilobytes, so then only a leak of about a
  // hundred bytes a round shows. (LeakSanitizer and valgrind find any leak at all.)
  const bool exact = exactFigures();
  const long long heapBound = exact ? 256 : 16 * 1024;
  const long long residentBound = exact ? 16 * 1024 : 256 * 1024;
  if (!exact && measured)
    std::printf("glibc's thread cache is on: allowing %lld bytes of heap growth\n", heapBound);
  if (heap >= 0 && heapSettled >= 0) {
    EXPECT_LE(heap - heapSettled, heapBound) << "the heap grows with each lifetime of the module";
  }
  if (resident >= 0 && residentSettled >= 0) {
    EXPECT_LE(resident - residentSettled, residentBound)
        << "the peak resident set grows with each lifetime of the module";
  }
}

} // namespace
