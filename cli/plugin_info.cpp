// SPDX-License-Identifier: Apache-2.0
// radialwarp-plugin-info MODULE: loads a module through the host's plug-in loader, prints what it
// registered, creates one node of each of its types, pulls each node's "outColor" once, deletes
// the nodes and unloads the module. Exit status 0 when all of that worked (and for --help and
// --version), 1 otherwise, 2 for a usage error.

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#ifndef RADIALWARP_VERSION
#define RADIALWARP_VERSION "unknown"
#endif

namespace {

constexpr const char *kProgram = "radialwarp-plugin-info";

/// Loads, lists, evaluates and unloads `path`; returns the exit status.
int describeModule(const std::string &path) {
  std::string error;
  const host::LoadedPlugin *plugin = host::loadPlugin(path, &error);
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  std::printf("module: %s\napi version: %s\nvendor: %s\nversion: %s\nrequired api: %s\n",
              plugin->name.c_str(), plugin->apiVersion.c_str(), plugin->vendor.c_str(),
              plugin->version.c_str(), plugin->requiredApiVersion.c_str());
  int failures = 0;
  for (const MTypeId &id : plugin->nodeTypes) {
    const host::NodeType *type = host::findNodeType(id);
    if (type == nullptr)
      continue;
    std::printf("node type: %s 0x%X %s, %u attributes\n", type->name.c_str(), id.id(),
                type->classification.c_str(), static_cast<unsigned>(type->attributes.size()));
    host::Graph graph;
    host::Node *node = graph.createNode(type->name, nullptr, &error);
    if (node == nullptr) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      ++failures;
      continue;
    }
    const host::Plug out = node->plug("outColor");
    if (!out.isNull()) {
      MStatus status;
      const MFloatVector colour = out.getColor(&status);
      std::printf("  outColor: %g %g %g (%s)\n", colour.x, colour.y, colour.z,
                  status.errorString().asChar());
      failures += status ? 0 : 1;
    }
  }
  if (!host::unloadPlugin(plugin->name, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  std::printf("unloaded\n");
  return failures == 0 ? 0 : 1;
}

/// Parses the command line and runs; returns the exit status.
int run(int argc, char **argv) {
  CLI::App app{"Loads a node module as the host does, lists the node types it registers,\n"
               "evaluates one sample of each, and unloads it.",
               kProgram};
  // A module's path may start with '/' on Windows too (a path of the POSIX side under Wine): no
  // "/option" spellings.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", std::string(kProgram) + " " + RADIALWARP_VERSION,
                       "print the version and exit");
  app.footer("Exit status: 0 done, 1 the module failed to load, evaluate or unload, 2 a usage "
             "error.");
  std::string module;
  app.add_option("MODULE", module, "the module file (radialWarp.so, radialWarp.mll)")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion &version) {
    std::printf("%s\n", version.what());
    return 0;
  } catch (const CLI::ParseError &error) {
    std::string message = error.what();
    for (char &c : message)
      if (c == '\n')
        c = ' ';
    std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, message.c_str());
    return 2;
  }
  return describeModule(module);
}

} // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  }
}
