// SPDX-License-Identifier: Apache-2.0
#pragma once

// The stand-in host's plug-in loader: loading a module, calling its entry points, unloading it.

#include <maya/MStatus.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

#include <string>
#include <vector>

namespace host {

/// The API version this host implements; a module's MApiVersion must equal it.
inline constexpr const char *kHostApiVersion = "450";

/// What the host knows of a loaded module.
struct LoadedPlugin {
  std::string path;       ///< the file opened: loadPlugin's path made absolute
  std::string name;       ///< file name without folder and suffix, e.g. "radialWarp"
  std::string apiVersion; ///< the module's MApiVersion text
  std::string vendor;     ///< recorded by MFnPlugin in initializePlugin
  std::string version;
  std::string requiredApiVersion;
  std::vector<MTypeId> nodeTypes; ///< node types the module registered and still has
};

/// The file-name suffix of modules on this platform: ".so", or ".mll" on Windows.
OPENMAYA_EXPORT const char *pluginSuffix();

/// Loads a module: opens it, checks its MApiVersion, calls initializePlugin. A relative path or
/// bare file name is taken from the current folder (never from the library search paths). On any
/// failure the module is closed, whatever it registered is removed, *error holds a one-line
/// message naming the file, and null is returned. Refuses a file that is already loaded. If
/// initializePlugin fails after another thread made a node of a type it registered, the module
/// stays mapped (and listed) so that node's code remains; unloadPlugin removes it later.
OPENMAYA_EXPORT const LoadedPlugin *loadPlugin(const std::string &path, std::string *error);

/// Calls the module's uninitializePlugin and closes it. Refused (kFailure, with *error) while
/// nodes of its types exist; from that check on no node of its types can be made, so none can
/// appear while uninitializePlugin runs. kNotFound when no module of that path or name is loaded.
/// A failing uninitializePlugin is reported, but the module is closed anyway and its types
/// removed. The module is never closed while a type of it remains registered.
OPENMAYA_EXPORT MStatus unloadPlugin(const std::string &pathOrName, std::string *error);

/// The loaded module of that path or name, or null.
OPENMAYA_EXPORT const LoadedPlugin *findPlugin(const std::string &pathOrName);
OPENMAYA_EXPORT std::vector<LoadedPlugin> loadedPlugins();

} // namespace host
