// SPDX-License-Identifier: Apache-2.0
#include "ProbeTextureNode.h"
#include "probe_network.h"
#include "radial_remap.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Checks the built plugin module from outside, as a host meets it. One test loads it through the
// host's loader, compares a node's output with remapRadial and the probe texture, and unloads it,
// three times in one process. The other two go past that loader: they read the version symbol with
// the platform's own calls and list the exported names with nm. The fixture registers the probe
// node type before each test and afterwards unloads a module that a failed assertion left loaded.
const std::string kModule = RADIALWARP_MODULE_PATH;

/// One warp case inside the circle and one beyond it, through a node of the loaded type.
void expectWarpAndFill() {
  // The graph ends with this function and takes its nodes along; a node left alive would make the
  // caller's later unload fail.
  host::Graph graph;
  std::string error;
  host::Node *warp = warpOverProbe(graph, MFloatVector(0.9f, 0.8f, 0.7f), error);
  ASSERT_NE(warp, nullptr) << error;

  ASSERT_TRUE(warp->plug("uvCoord").setFloat2(0.7f, 0.5f));
  // The expected colour is the probe's at the remapped coordinates. The comparison is exact, so
  // the node and remapRadial must arrive at the same floats.
  const RadialRemap m = remapRadial(0.7f, 0.5f, 0.5f, -0.45f);
  EXPECT_TRUE(warp->plug("outColor").getColor() == ProbeTextureNode::colourAt(m.u, m.v));
  ASSERT_TRUE(warp->plug("uvCoord").setFloat2(0.0f, 0.0f));
  EXPECT_TRUE(warp->plug("outColor").getColor() == MFloatVector(0.9f, 0.8f, 0.7f));
}

class RadialWarpPlugin : public ::testing::Test {
protected:
  // Nothing here removes the type again, so when the tests share a process a repeated call must
  // return true too.
  void SetUp() override { ASSERT_TRUE(ProbeTextureNode::registerType()); }
  void TearDown() override {
    if (host::findPlugin("radialWarp") != nullptr)
      host::unloadPlugin("radialWarp", nullptr);
  }
};

TEST_F(RadialWarpPlugin, LoadsRegistersEvaluatesAndUnloadsRepeatedly) {
  // A second and third load succeed only if the unload before them removed the plugin and its node
  // type completely.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string error;
    const host::LoadedPlugin *plugin = host::loadPlugin(kModule, &error);
    ASSERT_NE(plugin, nullptr) << error;
    EXPECT_EQ(plugin->name, "radialWarp");
    EXPECT_EQ(plugin->apiVersion, "450");
    EXPECT_EQ(plugin->vendor, "Ostrelune");
    EXPECT_EQ(plugin->version, "1.0");
    EXPECT_EQ(plugin->requiredApiVersion, "Any");
    ASSERT_EQ(plugin->nodeTypes.size(), 1u);
    EXPECT_EQ(plugin->nodeTypes[0].id(), 0x5001Au);

    const host::NodeType *type = host::findNodeType("radialWarp");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->id.id(), 0x5001Au);
    EXPECT_EQ(type->classification, "utility/general");
    EXPECT_EQ(type->kind, 0);
    EXPECT_EQ(type->attributes.size(), 7u);

    expectWarpAndFill();

    // Nodes of the module's type keep it loaded.
    {
      // Lives only to the end of this block, so the unload further down finds no node left.
      host::Graph graph;
      graph.createNode("radialWarp");
      EXPECT_EQ(host::unloadPlugin(kModule, &error), MStatus::kFailure);
      EXPECT_EQ(error, "radialWarp: cannot unload: 1 node(s) of type \"radialWarp\" still exist");
      EXPECT_NE(host::findNodeType("radialWarp"), nullptr);
    }
    EXPECT_EQ(host::loadPlugin(kModule, &error), nullptr);
    EXPECT_EQ(error, kModule + ": already loaded");

    ASSERT_TRUE(host::unloadPlugin(kModule, &error)) << error;
    EXPECT_EQ(host::findNodeType("radialWarp"), nullptr);
    // Looked up by id as well as by name, so neither lookup may keep a stale entry.
    EXPECT_EQ(host::findNodeType(MTypeId(0x5001A)), nullptr);
    EXPECT_TRUE(host::loadedPlugins().empty());
  }
}

TEST_F(RadialWarpPlugin, ApiVersionIsTheCharactersThemselves) {
#if defined(_WIN32)
  HMODULE handle = LoadLibraryA(kModule.c_str());
  ASSERT_NE(handle, nullptr) << "LoadLibrary failed: " << GetLastError();
  const char *version = reinterpret_cast<const char *>(GetProcAddress(handle, "MApiVersion"));
#else
  void *handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const char *version = static_cast<const char *>(dlsym(handle, "MApiVersion"));
#endif
  ASSERT_NE(version, nullptr);
  // The symbol's address is read as the text itself: an exported pointer to "450" would put
  // address bytes here and fail.
  EXPECT_EQ(std::memcmp(version, "450", 4), 0) << "\"450\" and its NUL";
#if defined(_WIN32)
  FreeLibrary(handle);
#else
  dlclose(handle);
#endif
}

TEST_F(RadialWarpPlugin, ExportsExactlyTheThreeEntrySymbols) {
#if defined(_WIN32)
  GTEST_SKIP() << "the PE export table is checked with objdump";
#else
  FILE *pipe = popen(("nm -D --defined-only '" + kModule + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], kind[8], name[400];
    // Each width is one less than its buffer, leaving room for the NUL. Lines with fewer than
    // three fields are skipped.
    if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3)
      names.insert(name);
  }
  // A failed nm stops the test here, before an incomplete list is compared.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(names,
            (std::set<std::string>{"MApiVersion", "initializePlugin", "uninitializePlugin"}));
#endif
}

} // namespace
