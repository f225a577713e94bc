// SPDX-License-Identifier: Apache-2.0
// radialwarp-render's command run inside this process, so that the host's fault injection and
// status log reach it: a module that registers no radialWarp type, a module whose unload fails
// after the render, a compute failing in a scene, and the engine with no module loaded. Its own
// program, since the command loads and unloads the module itself.

#include "cli/render_command.h"
#include "renderjob/scene_from_options.h"
#include "scene/scene_builder.h"
#include "testsupport/temporary_folder.h"

#include <host/FaultInjection.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class RenderCommandFaults : public ::testing::Test {
protected:
  void TearDown() override { host::clearFaults(); }

  /// Runs the command; returns its exit status and what it wrote to standard error.
  int run(const std::vector<std::string> &args, std::string &err) {
    ::testing::internal::CaptureStderr();
    const int status = cli::runRenderCommand(args);
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  testsupport::TemporaryFolder folder{"render_command_fault"};
  std::string output = folder.file("out.png");
};

TEST_F(RenderCommandFaults, ModuleWithoutTheNodeTypeFailsBeforeRenderingAndIsUnloaded) {
  const std::string module = RADIALWARP_FIXTURE_KEEPS_TYPES;
  host::StatusCapture log;
  std::string err;
  EXPECT_EQ(run({"--module", module, "--size", "8x8", "-o", output}, err), 1);
  EXPECT_EQ(err, "radialwarp-render: --module: " + module +
                     ": the module registers no \"radialWarp\" node type\n");
  EXPECT_FALSE(std::filesystem::exists(output));
  // Its uninitializePlugin leaves its own type registered; the loader's report reaches the log.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"fixture_keeps_types: uninitializePlugin left node "
                                     "types registered; they were removed and the "
                                     "module unloaded"});
  EXPECT_TRUE(host::loadedPlugins().empty());
}

TEST_F(RenderCommandFaults, FailedUnloadAfterTheRenderIsReportedAndTheImageStays) {
  host::StatusCapture log;
  std::string err;
  {
    host::FaultScope fault({host::HostCall::DeregisterNode, ""});
    EXPECT_EQ(run({"--module", RADIALWARP_MODULE_PATH, "--size", "8x8", "-o", output}, err), 0);
  }
  EXPECT_EQ(err, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(output));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"radialWarp: deregisterNode 0x5001A: failed (injected fault)",
                                      "deregisterNode: Failure",
                                      "radialWarp: uninitializePlugin failed: Failure; the module "
                                      "was unloaded anyway"}));
  EXPECT_TRUE(host::loadedPlugins().empty());
}

// Not through the command, which checks for the type itself: the options' scene without the module.
TEST_F(RenderCommandFaults, TheOptionsSceneWithoutTheModuleIsRefused) {
  ASSERT_EQ(host::findNodeType("radialWarp"), nullptr);
  renderjob::RenderOptions options;
  scene::SceneBuilder builder(renderjob::sceneFromOptions(options, false), scene::TextureLoader());
  std::string error;
  EXPECT_FALSE(builder.load(error));
  EXPECT_EQ(error.rfind("--texture: unknown node type \"radialWarp\" (known: checker, file, "
                        "place2dTexture, radialWarpInverse, uv)",
                        0),
            0u)
      << error;
}

} // namespace

TEST_F(RenderCommandFaults, AComputeFailingInASceneReportsTheNodesMessageAndWritesNothing) {
  const std::string scene =
      folder.write("two.rws", "createNode checker -n tex\n"
                              "createNode radialWarp -n inner; createNode radialWarp -n outer\n"
                              "connectAttr inner.uvCoord tex.uvCoord; connectAttr tex.outColor "
                              "inner.color\n"
                              "connectAttr outer.uvCoord inner.uvCoord; connectAttr inner.outColor "
                              "outer.color\n"
                              "shade outer.outColor\n");
  host::StatusCapture log;
  std::string err;
  {
    // The inner warp, found by the name the scene gave it, fails from its third compute on.
    host::FaultScope fault({host::HostCall::InputValue, "inner.first_order", 2, true});
    EXPECT_EQ(run({"--scene", scene, "--threads", "1", "--size", "8x8", "-o", output}, err), 1);
  }
  EXPECT_EQ(err.rfind("radialwarp-render: render: evaluating outer.outColor failed for pixel (", 0),
            0u)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(log.text().find("compute getting first attr"), std::string::npos) << log.text();
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_TRUE(host::loadedPlugins().empty());
}
