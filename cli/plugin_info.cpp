// SPDX-License-Identifier: Apache-2.0
// radialwarp-plugin-info MODULE: loads a module through the host's plug-in loader, prints what it
// registered, creates one node of each of its types, pulls each node's "outColor" once, deletes
// the nodes and unloads the module. Exit status 0 when all of that worked, 1 otherwise, 2 for a
// usage error.

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc == 2 ? stdout : stderr, "usage: radialwarp-plugin-info MODULE\n");
    return argc == 2 ? 0 : 2;
  }
  std::string error;
  const host::LoadedPlugin *plugin = host::loadPlugin(argv[1], &error);
  if (plugin == nullptr) {
    std::fprintf(stderr, "radialwarp-plugin-info: %s\n", error.c_str());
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
      std::fprintf(stderr, "radialwarp-plugin-info: %s\n", error.c_str());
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
    std::fprintf(stderr, "radialwarp-plugin-info: %s\n", error.c_str());
    return 1;
  }
  std::printf("unloaded\n");
  return failures == 0 ? 0 : 1;
}
