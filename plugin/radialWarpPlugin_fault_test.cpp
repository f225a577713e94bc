// SPDX-License-Identifier: Apache-2.0
// The statuses that the module's entry points and the host's loader inspect, made to fail while the
// real module is loaded and unloaded by the loader: through the host's fault injection, and through
// the host's own refusals. Each failure is reported in the module's words and the host's, its
// status comes back unchanged, and the host is left as it was.

#include "ProbeTextureNode.h"

#include <host/FaultInjection.h>
#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

const std::string kModule = RADIALWARP_MODULE_PATH;

/// Whether the module's file is still mapped into the process; false where that cannot be asked.
bool moduleMapped() {
#if defined(_WIN32)
  return false;
#else
  void *handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr)
    dlclose(handle);
  return handle != nullptr;
#endif
}

/// The module loads, makes a working node, and unloads.
void expectCleanLifetime() {
  std::string error;
  ASSERT_NE(host::loadPlugin(kModule, &error), nullptr) << error;
  {
    host::Graph graph;
    host::Node *warp = graph.createNode("radialWarp", nullptr, &error);
    ASSERT_NE(warp, nullptr) << error;
    ASSERT_TRUE(warp->plug("color").setColor(MFloatVector(0.25f, 0.5f, 0.75f)));
    ASSERT_TRUE(warp->plug("uvCoord").setFloat2(0.6f, 0.5f));
    EXPECT_TRUE(warp->plug("outColor").getColor() == MFloatVector(0.25f, 0.5f, 0.75f));
  }
  ASSERT_TRUE(host::unloadPlugin(kModule, &error)) << error;
}

class RadialWarpPluginFaults : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(ProbeTextureNode::registerType());
    typesBefore = host::nodeTypeNames();
  }
  void TearDown() override {
    host::clearFaults();
    if (host::findPlugin("radialWarp") != nullptr)
      host::unloadPlugin("radialWarp", nullptr);
  }

  std::vector<std::string> typesBefore;
};

TEST_F(RadialWarpPluginFaults, LoadFailuresReportTheirStepAndLeaveNothingBehind) {
  using host::HostCall;
  const std::string registering = "radialWarp: registerNode \"radialWarp\": ";
  // The fault last in a row: GCC 12 at -O3 takes the clean-up after a later member of a row
  // throws for a read of the row's uninitialised fault name (-Wmaybe-uninitialized).
  struct Case {
    const char *status;
    std::vector<std::string> log;
    std::optional<host::Fault> fault;
    /// A type another owner registered before the load (the host's own refusal), or none.
    std::optional<std::pair<const char *, unsigned>> squatter = std::nullopt;
  };
  const Case cases[] = {
      {"Failure",
       {registering + "failed (injected fault)", "registerNode: Failure"},
       host::Fault{HostCall::RegisterNode, "radialWarp"}},
      {"Insufficient memory",
       {registering + "failed (injected fault)", "registerNode: Insufficient memory"},
       host::Fault{HostCall::RegisterNode, "", 0, true, MStatus::kInsufficientMemory}},
      // Failures inside the node's initialize, which registerNode runs.
      {"License failure",
       {"addAttribute work: License failure", registering + "initialize failed: License failure",
        "registerNode: License failure"},
       host::Fault{HostCall::AddAttribute, "work", 0, false, MStatus::kLicenseFailure}},
      {"Failure",
       {"initialize create outColor attribute: Failure", registering + "initialize failed: Failure",
        "registerNode: Failure"},
       host::Fault{HostCall::CreateColor, "outColor"}},
      {"Failure",
       {"attributeAffects: Failure", registering + "initialize failed: Failure",
        "registerNode: Failure"},
       host::Fault{HostCall::AttributeAffects, "fillcolor"}},
      // A create whose status the node does not take shows at the addAttribute of its result.
      {"Invalid parameter",
       {"addAttribute uv: Invalid parameter", registering + "initialize failed: Invalid parameter",
        "registerNode: Invalid parameter"},
       host::Fault{HostCall::CreateNumeric, "uCoord"}},
      // The host refuses a name or an id another owner already has.
      {"Invalid parameter",
       {registering + "a node type of that name is already registered",
        "registerNode: Invalid parameter"},
       std::nullopt,
       std::make_pair("radialWarp", 0x7F0B0u)},
      {"Invalid parameter",
       {registering + "type id 0x5001A is already registered to \"otherWarp\"",
        "registerNode: Invalid parameter"},
       std::nullopt,
       std::make_pair("otherWarp", 0x5001Au)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.log.front());
    if (c.squatter) {
      host::NodeTypeDescription squatter;
      squatter.name = c.squatter->first;
      squatter.id = MTypeId(c.squatter->second);
      squatter.creator = &ProbeTextureNode::creator;
      squatter.initialize = [] { return MStatus(MStatus::kSuccess); };
      ASSERT_TRUE(host::registerNodeType(squatter));
    }
    const std::vector<std::string> typesBeforeLoad = host::nodeTypeNames();
    host::StatusCapture log;
    std::string error;
    {
      host::FaultScope fault;
      if (c.fault)
        host::injectFault(*c.fault);
      EXPECT_EQ(host::loadPlugin(kModule, &error), nullptr);
    }
    EXPECT_EQ(error, kModule + ": initializePlugin of \"radialWarp\" failed: " + c.status);
    EXPECT_EQ(log.lines(), c.log);
    EXPECT_EQ(host::nodeTypeNames(), typesBeforeLoad);
    if (c.squatter) {
      ASSERT_TRUE(host::deregisterNodeType(MTypeId(c.squatter->second)));
    }
    EXPECT_EQ(host::nodeTypeNames(), typesBefore);
    EXPECT_TRUE(host::loadedPlugins().empty());
    EXPECT_FALSE(moduleMapped()) << "a module that failed to load stays open";
    expectCleanLifetime();
  }
}

TEST_F(RadialWarpPluginFaults, UnloadFailureIsReportedAndTheModuleGoesAnyway) {
  struct Case {
    std::optional<host::Fault> fault; ///< none: the type is deregistered behind the module's back
    MStatus::MStatusCode code;
    const char *status;
    const char *hostMessage;
  };
  const char *const injected = "radialWarp: deregisterNode 0x5001A: failed (injected fault)";
  const Case cases[] = {
      {host::Fault{host::HostCall::DeregisterNode, "", 0, false, MStatus::kFailure},
       MStatus::kFailure, "Failure", injected},
      // Sticky: the loader's own removal of what the module left registered meets it too.
      {host::Fault{host::HostCall::DeregisterNode, "", 0, true, MStatus::kNotImplemented},
       MStatus::kNotImplemented, "Not implemented", injected},
      {std::nullopt, MStatus::kNotFound, "Not found",
       "radialWarp: deregisterNode 0x5001A: no node type with that id is registered"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    std::string error;
    ASSERT_NE(host::loadPlugin(kModule, &error), nullptr) << error;
    if (!c.fault) {
      ASSERT_TRUE(host::deregisterNodeType(MTypeId(0x5001A)));
    }
    host::StatusCapture log;
    {
      host::FaultScope fault;
      if (c.fault)
        host::injectFault(*c.fault);
      EXPECT_EQ(host::unloadPlugin(kModule, &error), c.code);
    }
    EXPECT_EQ(error, std::string("radialWarp: uninitializePlugin failed: ") + c.status +
                         "; the module was unloaded anyway");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{c.hostMessage,
                                                     std::string("deregisterNode: ") + c.status}));
    EXPECT_EQ(host::findNodeType("radialWarp"), nullptr)
        << "a type whose code is unloaded stays registered";
    EXPECT_EQ(host::nodeTypeNames(), typesBefore);
    EXPECT_TRUE(host::loadedPlugins().empty());
    EXPECT_FALSE(moduleMapped());
    expectCleanLifetime();
  }
}

TEST_F(RadialWarpPluginFaults, TypeTakenOverByAnotherOwnerIsNeitherDeregisteredNorRemoved) {
  std::string error;
  ASSERT_NE(host::loadPlugin(kModule, &error), nullptr) << error;
  // The module's type disappears behind its back and the host registers one of its own under the
  // same id; the module's uninitializePlugin may not remove it, and neither may the loader.
  ASSERT_TRUE(host::deregisterNodeType(MTypeId(0x5001A)));
  host::NodeTypeDescription hosts;
  hosts.name = "hostWarp";
  hosts.id = MTypeId(0x5001A);
  hosts.creator = &ProbeTextureNode::creator;
  hosts.initialize = [] { return MStatus(MStatus::kSuccess); };
  ASSERT_TRUE(host::registerNodeType(hosts));

  host::StatusCapture log;
  EXPECT_EQ(host::unloadPlugin(kModule, &error), MStatus::kInvalidParameter);
  EXPECT_EQ(error, "radialWarp: uninitializePlugin failed: Invalid parameter; the module was "
                   "unloaded anyway");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "radialWarp: deregisterNode: node type \"hostWarp\" belongs to another plug-in",
                "deregisterNode: Invalid parameter"}));
  const host::NodeType *type = host::findNodeType(MTypeId(0x5001A));
  ASSERT_NE(type, nullptr) << "the loader removed a type that is not the module's";
  EXPECT_EQ(type->name, "hostWarp");
  EXPECT_TRUE(host::loadedPlugins().empty());
  ASSERT_TRUE(host::deregisterNodeType(MTypeId(0x5001A)));
  expectCleanLifetime();
}

TEST_F(RadialWarpPluginFaults, SecondModuleOfTheSameNameIsRefused) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("radialWarp_copy_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / std::filesystem::path(kModule).filename();
  std::filesystem::copy_file(kModule, copy);

  std::string error;
  const host::LoadedPlugin *loaded = host::loadPlugin(kModule, &error);
  ASSERT_NE(loaded, nullptr) << error;
  const std::string opened = loaded->path; // kModule made absolute (a drive letter on Windows)
  host::StatusCapture log;
  EXPECT_EQ(host::loadPlugin(copy.string(), &error), nullptr);
  EXPECT_EQ(error,
            copy.string() + ": a module named \"radialWarp\" is already loaded from " + opened);
  EXPECT_EQ(log.text(), "") << "refused before the copy's initializePlugin ran";
  EXPECT_EQ(host::loadedPlugins().size(), 1u);
  ASSERT_TRUE(host::unloadPlugin("radialWarp", &error)) << error;
  std::filesystem::remove_all(folder);
}

} // namespace
