#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

std::string fixture(const std::string &name) {
  return std::string(HOST_FIXTURE_DIR) + "/fixture_" + name + host::pluginSuffix();
}

} // namespace

TEST(PluginLoader, RefusesBadModulesAndLeavesTheHostUnchanged) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("loader_test_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string text = (folder / (std::string("text") + host::pluginSuffix())).string();
  std::ofstream(text) << "this is not a module\n";
  const std::string missing = (folder / "missing.so").string();

  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {missing, missing + ": no such file"},
      {folder.string(), folder.string() + ": is a directory, not a module"},
      {text, text + ": not a loadable module ("},
      {fixture("no_version"),
       fixture("no_version") + ": not a host module: it exports no MApiVersion"},
      {fixture("wrong_version"), fixture("wrong_version") +
                                     ": built for host API version \"449\"; this host accepts "
                                     "\"450\""},
      {fixture("no_initialize"),
       fixture("no_initialize") + ": not a host module: it exports no initializePlugin"},
      {fixture("no_uninitialize"),
       fixture("no_uninitialize") + ": not a host module: it exports no uninitializePlugin"},
      {fixture("failing_init"), fixture("failing_init") +
                                    ": initializePlugin of \"fixture_failing_init\" failed: "
                                    "License failure"},
  };
  const std::vector<std::string> typesBefore = host::nodeTypeNames();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(host::loadPlugin(c.path, &error), nullptr);
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(host::loadedPlugins().empty());
    EXPECT_EQ(host::nodeTypeNames(), typesBefore);
  }
  EXPECT_EQ(host::findNodeType("fixtureTexture"), nullptr) << "the failed module's type is removed";
  std::filesystem::remove_all(folder);
}

TEST(PluginLoader, UnloadOfAnUnknownModuleIsRefused) {
  std::string error;
  EXPECT_EQ(host::unloadPlugin("neverLoaded", &error), MStatus::kNotFound);
  EXPECT_EQ(error, "neverLoaded: no such module is loaded");
}

TEST(PluginLoader, TypesThatUninitializeLeavesAreRemovedAndReported) {
  const std::string path = fixture("keeps_types");
  std::string error;
  ASSERT_NE(host::loadPlugin(path, &error), nullptr) << error;
  ASSERT_NE(host::findNodeType("fixtureKeptTexture"), nullptr);
  EXPECT_EQ(host::unloadPlugin(path, &error), MStatus::kFailure);
  EXPECT_EQ(error, "fixture_keeps_types: uninitializePlugin left node types registered; they were "
                   "removed and the module unloaded");
  EXPECT_EQ(host::findNodeType("fixtureKeptTexture"), nullptr);
  EXPECT_TRUE(host::loadedPlugins().empty());
}
