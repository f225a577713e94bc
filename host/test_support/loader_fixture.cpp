// SPDX-License-Identifier: Apache-2.0
// Small modules for the loader's tests, one per FIXTURE_* definition: each is wrong in one way.

#include "ProbeTextureNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

#if defined(_WIN32)
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(FIXTURE_SLOW_UNINITIALIZE) || defined(FIXTURE_LATE_FAILING_INIT)
#include <atomic>
#include <chrono>
#include <thread>

/// The entry point under test (uninitializePlugin, or initializePlugin once it has registered its
/// type) sets the first, then waits (up to 10 s) until the test sets the second, so the test can
/// act while the module is being unloaded or loaded.
#if defined(_WIN32)
#define FIXTURE_VISIBLE __declspec(dllexport)
#else
#define FIXTURE_VISIBLE __attribute__((visibility("default")))
#endif
extern "C" {
FIXTURE_VISIBLE std::atomic<int> fixtureWaiting{0};
FIXTURE_VISIBLE std::atomic<int> fixtureProceed{0};
}

namespace {
void waitForTheTest() {
  fixtureWaiting.store(1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fixtureProceed.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace
#endif

#if !defined(FIXTURE_NO_VERSION)
#if defined(FIXTURE_WRONG_VERSION)
FIXTURE_EXPORT const char MApiVersion[] = "449";
#else
FIXTURE_EXPORT const char MApiVersion[] = "450";
#endif
#endif

// The host looks these entry points up by their unmangled names and calls them as C++ functions
// returning MStatus: the host's own entry-point signature, so it stays. Clang warns that MStatus
// is no C type (-Wreturn-type-c-linkage), which matters only to a caller written in C; there is
// none, so the warning is silenced for the fixtures' entry points alone.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
#if !defined(FIXTURE_NO_INITIALIZE)
FIXTURE_EXPORT MStatus initializePlugin(MObject obj) {
  MFnPlugin plugin(obj, "Fixture", "0.1");
#if defined(FIXTURE_FAILING_INIT)
  // Registers a type, then fails: the loader must remove the type again.
  const MStatus status =
      plugin.registerNode("fixtureTexture", MTypeId(0x7F0A0), &ProbeTextureNode::creator,
                          &ProbeTextureNode::initialize);
  return status ? MStatus(MStatus::kLicenseFailure) : status;
#elif defined(FIXTURE_KEEPS_TYPES)
  // Registers a type that uninitializePlugin then leaves registered: the loader removes it.
  return plugin.registerNode("fixtureKeptTexture", MTypeId(0x7F0A1), &ProbeTextureNode::creator,
                             &ProbeTextureNode::initialize);
#elif defined(FIXTURE_SLOW_UNINITIALIZE)
  return plugin.registerNode("fixtureSlowTexture", MTypeId(0x7F0A2), &ProbeTextureNode::creator,
                             &ProbeTextureNode::initialize);
#elif defined(FIXTURE_LATE_FAILING_INIT)
  // Registers a type, lets the test make a node of it, then fails.
  const MStatus status =
      plugin.registerNode("fixtureLateTexture", MTypeId(0x7F0A3), &ProbeTextureNode::creator,
                          &ProbeTextureNode::initialize);
  waitForTheTest();
  return status ? MStatus(MStatus::kFailure) : status;
#else
  return MStatus::kSuccess;
#endif
}
#endif

#if !defined(FIXTURE_NO_UNINITIALIZE)
FIXTURE_EXPORT MStatus uninitializePlugin(MObject obj) {
  MFnPlugin plugin(obj);
#if defined(FIXTURE_SLOW_UNINITIALIZE)
  waitForTheTest();
  return plugin.deregisterNode(MTypeId(0x7F0A2));
#else
  return MStatus::kSuccess;
#endif
}
#endif
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
