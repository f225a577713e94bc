// SPDX-License-Identifier: Apache-2.0
#include <host/Graph.h>
#include <host/Node.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace {

// Drives the plugin loader with real fixture modules and checks the exact errors, the types left
// registered and the modules left loaded. The loader and the registry are global to the process,
// so each test that loads a module also unloads it, and the empty-list checks in other tests rely
// on that. Two tests hold a module inside its entry point on a second thread, using atomics the
// module exports, and act on the host meanwhile.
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
  std::vector<Case> cases = {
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
#if !defined(_WIN32)
  // dlopen would wait on a FIFO for a writer for ever.
  const std::string fifo = (folder / (std::string("fifo") + host::pluginSuffix())).string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, fifo + ": is not a regular file"});
#endif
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
  // The unload does happen, yet it returns kFailure: with a successful uninitializePlugin, types
  // left behind still produce a message, and any message makes the result a failure.
  EXPECT_EQ(host::unloadPlugin(path, &error), MStatus::kFailure);
  EXPECT_EQ(error, "fixture_keeps_types: uninitializePlugin left node types registered; they were "
                   "removed and the module unloaded");
  EXPECT_EQ(host::findNodeType("fixtureKeptTexture"), nullptr);
  EXPECT_TRUE(host::loadedPlugins().empty());
}

namespace {

/// A variable the loaded module at `path` exports.
std::atomic<int> *moduleVariable(const std::string &path, const char *name) {
#if defined(_WIN32)
  // GetModuleHandleA adds no reference, so there is nothing to give back, unlike the dlopen
  // branch.
  HMODULE module = GetModuleHandleA(path.c_str());
  return module ? reinterpret_cast<std::atomic<int> *>(GetProcAddress(module, name)) : nullptr;
#else
  // RTLD_NOLOAD yields a handle only for a module that is already mapped, so null means not loaded
  // yet. It never loads the module itself.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return nullptr;
  // Stays valid after the dlclose below because the loader's own handle keeps the module mapped;
  // it must not be used once the module is unloaded.
  auto *variable = static_cast<std::atomic<int> *>(dlsym(handle, name));
  dlclose(handle); // only the reference RTLD_NOLOAD added
  return variable;
#endif
}

} // namespace

TEST(PluginLoader, NoNodeOfAModuleCanBeMadeWhileItUnloads) {
  const std::string path = fixture("slow_uninitialize");
  std::string error;
  ASSERT_NE(host::loadPlugin(path, &error), nullptr) << error;
  std::atomic<int> *uninitializing = moduleVariable(path, "fixtureWaiting");
  std::atomic<int> *proceed = moduleVariable(path, "fixtureProceed");
  ASSERT_TRUE(uninitializing != nullptr && proceed != nullptr);

  // Written by the unloader thread, so both are read only after the join.
  MStatus unloaded;
  std::string unloadError;
  std::thread unloader([&] { unloaded = host::unloadPlugin(path, &unloadError); });
  // The time limit turns a module that never signals into a failed check instead of a hang.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (uninitializing->load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // EXPECT rather than ASSERT: returning here would destroy a thread not yet joined, which ends
  // the process.
  EXPECT_EQ(uninitializing->load(), 1) << "uninitializePlugin did not start";

  // The type is still registered while uninitializePlugin runs, but closed to new nodes: a node
  // made now would outlive the module's code.
  host::Graph graph;
  MStatus created;
  std::string createError;
  EXPECT_EQ(graph.createNode("fixtureSlowTexture", &created, &createError), nullptr);
  // kFailure comes from the closed flag; a type already removed would give kNotFound.
  EXPECT_EQ(created, MStatus::kFailure);
  EXPECT_EQ(createError, "createNode \"fixtureSlowTexture\": its module is being unloaded");
  // Must come before any call to loadedPlugins: unloadPlugin holds the loader's mutex until it
  // returns, so this thread would wait for an unload that is itself waiting.
  proceed->store(1);
  unloader.join();
  // Success also shows that the module deregistered its own type, since a leftover would be
  // reported as a failure. Being closed does not stop a type from being deregistered.
  EXPECT_EQ(unloaded, MStatus::kSuccess) << unloadError;
  EXPECT_EQ(host::findNodeType("fixtureSlowTexture"), nullptr);
  EXPECT_TRUE(host::loadedPlugins().empty());
}

TEST(PluginLoader, AModuleWithNodesStaysLoadedAndTheRefusalChangesNothing) {
  const std::string path = fixture("keeps_types");
  std::string error;
  ASSERT_NE(host::loadPlugin(path, &error), nullptr) << error;
  {
    // The inner block ends the graph, and its nodes with it, so that the second unload finds none.
    host::Graph graph;
    host::Node *node = graph.createNode("fixtureKeptTexture");
    ASSERT_NE(node, nullptr);
    // Refused before uninitializePlugin is called, so the module has not begun to shut down.
    EXPECT_EQ(host::unloadPlugin(path, &error), MStatus::kFailure);
    EXPECT_EQ(error, "fixture_keeps_types: cannot unload: 1 node(s) of type "
                     "\"fixtureKeptTexture\" still exist");
    // Not closed by the refused unload: more nodes can be made and pulled.
    host::Node *another = graph.createNode("fixtureKeptTexture");
    ASSERT_NE(another, nullptr);
    MStatus status;
    another->plug("outColor").getColor(&status);
    EXPECT_TRUE(status) << status.errorString().asChar();
  }
  EXPECT_EQ(host::unloadPlugin(path, &error), MStatus::kFailure); // left its type: reported
  EXPECT_EQ(host::findNodeType("fixtureKeptTexture"), nullptr);
  EXPECT_TRUE(host::loadedPlugins().empty());
}

TEST(PluginLoader, AFailedModuleWhoseTypeGotANodeStaysMappedUntilUnloaded) {
  // initializePlugin registers a type, another thread makes a node of it, then initializePlugin
  // fails: the type cannot be removed while the node exists, so the module's code must stay.
  const std::string path = fixture("late_failing_init");
  const host::LoadedPlugin *loaded = nullptr;
  std::string loadError;
  std::thread loader([&] { loaded = host::loadPlugin(path, &loadError); });
  std::atomic<int> *waiting = nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The pointer is null until the other thread has mapped the module, so it is looked up again on
  // each round.
  while ((waiting == nullptr || waiting->load() == 0) && std::chrono::steady_clock::now() < end) {
    waiting = moduleVariable(path, "fixtureWaiting");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(waiting != nullptr && waiting->load() == 1) << "initializePlugin did not wait";
  {
    host::Graph graph;
    // Possible while initializePlugin still runs: the type is listed as soon as its registration
    // returns, and the registry's lock is free again.
    host::Node *node = graph.createNode("fixtureLateTexture");
    ASSERT_NE(node, nullptr);
    // Only now may initializePlugin fail, with the node already counted; otherwise the type would
    // simply be removed and the module closed.
    moduleVariable(path, "fixtureProceed")->store(1);
    loader.join();
    EXPECT_EQ(loaded, nullptr);
    // The reason at the end is the registry's message without its "deregisterNode 0x...: " prefix.
    EXPECT_EQ(loadError, path + ": initializePlugin of \"fixture_late_failing_init\" failed: "
                                "Failure; the module stays mapped: 1 node(s) "
                                "of type \"fixtureLateTexture\" still exist");
    // Its code is still there: the node computes, and no new node of the type can be made.
    MStatus status;
    node->plug("outColor").getColor(&status);
    EXPECT_TRUE(status) << status.errorString().asChar();
    // The failed load closed the type even though it had a node.
    EXPECT_EQ(graph.createNode("fixtureLateTexture"), nullptr);
    // The module is listed although loadPlugin returned null, which is what lets unloadPlugin find
    // it by path later. Asked after the join, as the loading thread holds the loader's mutex until
    // then.
    EXPECT_EQ(host::loadedPlugins().size(), 1u);
  }
  std::string error;
  host::unloadPlugin(path, &error); // reports the type it had left; removes it
  EXPECT_EQ(host::findNodeType("fixtureLateTexture"), nullptr);
  EXPECT_TRUE(host::loadedPlugins().empty());
}

TEST(PluginLoader, RelativePathsAndBareNamesAreTakenFromTheCurrentFolder) {
  // Copies of one module under names that the library search path (which holds the fixtures)
  // either lacks or gives to another module: the file in the current folder is the one loaded.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("loader_cwd_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder / "sub");
  const std::string suffix = host::pluginSuffix();
  const std::string shadowing = "fixture_failing_init" + suffix; // also in the fixtures' folder
  // A good module under the name of a failing one: if the search path won, loadPlugin would run
  // the failing initializePlugin and return null.
  std::filesystem::copy_file(fixture("keeps_types"), folder / shadowing);
  std::filesystem::copy_file(fixture("keeps_types"), folder / ("localOnly" + suffix));
  std::filesystem::copy_file(fixture("keeps_types"), folder / "sub" / ("inSub" + suffix));
  // Back to the previous folder and rid of the copies however the test ends.
  struct Restore {
    std::filesystem::path previous, folder;
    // Leaves the folder before deleting it, as Windows does not remove a current directory. The
    // error_code overloads keep file system errors from throwing out of the destructor.
    ~Restore() {
      std::error_code ignored;
      std::filesystem::current_path(previous, ignored);
      std::filesystem::remove_all(folder, ignored);
    }
  } restore{std::filesystem::current_path(), folder};
  // Changed only after restore has recorded the previous folder.
  std::filesystem::current_path(folder);
  for (const std::string &given :
       {shadowing, "localOnly" + suffix, "sub/inSub" + suffix, "./sub/../localOnly" + suffix}) {
    SCOPED_TRACE(given);
    std::string error;
    const host::LoadedPlugin *plugin = host::loadPlugin(given, &error);
    ASSERT_NE(plugin, nullptr) << error;
    // Normalised as the loader does it: "./sub/../localOnly" plus the suffix becomes that file
    // directly in folder.
    const std::string expected =
        (folder / std::filesystem::path(given)).lexically_normal().string();
    EXPECT_EQ(plugin->path, expected) << "the path recorded is the file opened";
    EXPECT_NE(host::findNodeType("fixtureKeptTexture"), nullptr) << "the copy's type";
    // Needed on each round: the copies register the same type, and localOnly comes up twice, so a
    // module still loaded would make the next load fail.
    host::unloadPlugin(given, &error); // reports the type it leaves; removes it
    EXPECT_EQ(host::findNodeType("fixtureKeptTexture"), nullptr);
    EXPECT_TRUE(host::loadedPlugins().empty());
  }
}
