// Small modules for the loader's tests, one per FIXTURE_* definition: each is wrong in one way.

#include "UvTextureNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

#if defined(_WIN32)
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(FIXTURE_SLOW_UNINITIALIZE)
#include <atomic>
#include <chrono>
#include <thread>

/// uninitializePlugin sets the first when it starts, then waits (up to 10 s) until the test sets
/// the second, so the test can act while the module is being unloaded.
#if defined(_WIN32)
#define FIXTURE_VISIBLE __declspec(dllexport)
#else
#define FIXTURE_VISIBLE __attribute__((visibility("default")))
#endif
extern "C" {
FIXTURE_VISIBLE std::atomic<int> fixtureUninitializing{0};
FIXTURE_VISIBLE std::atomic<int> fixtureProceed{0};
}
#endif

#if !defined(FIXTURE_NO_VERSION)
#if defined(FIXTURE_WRONG_VERSION)
FIXTURE_EXPORT const char MApiVersion[] = "449";
#else
FIXTURE_EXPORT const char MApiVersion[] = "450";
#endif
#endif

#if !defined(FIXTURE_NO_INITIALIZE)
FIXTURE_EXPORT MStatus initializePlugin(MObject obj) {
  MFnPlugin plugin(obj, "Fixture", "0.1");
#if defined(FIXTURE_FAILING_INIT)
  // Registers a type, then fails: the loader must remove the type again.
  const MStatus status = plugin.registerNode("fixtureTexture", MTypeId(0x7F0A0),
                                             &UvTextureNode::creator, &UvTextureNode::initialize);
  return status ? MStatus(MStatus::kLicenseFailure) : status;
#elif defined(FIXTURE_KEEPS_TYPES)
  // Registers a type that uninitializePlugin then leaves registered: the loader removes it.
  return plugin.registerNode("fixtureKeptTexture", MTypeId(0x7F0A1), &UvTextureNode::creator,
                             &UvTextureNode::initialize);
#elif defined(FIXTURE_SLOW_UNINITIALIZE)
  return plugin.registerNode("fixtureSlowTexture", MTypeId(0x7F0A2), &UvTextureNode::creator,
                             &UvTextureNode::initialize);
#else
  return MStatus::kSuccess;
#endif
}
#endif

#if !defined(FIXTURE_NO_UNINITIALIZE)
FIXTURE_EXPORT MStatus uninitializePlugin(MObject obj) {
  MFnPlugin plugin(obj);
#if defined(FIXTURE_SLOW_UNINITIALIZE)
  fixtureUninitializing.store(1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fixtureProceed.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return plugin.deregisterNode(MTypeId(0x7F0A2));
#else
  return MStatus::kSuccess;
#endif
}
#endif
