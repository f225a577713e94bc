// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/NodeTypeRegistry.h>
#include <host/PluginLoader.h>
#include <maya/MObject.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

using internal::PluginRecord;
using EntryPoint = MStatus (*)(MObject);

/// The platform's shared-library calls.
struct Library {
#if defined(_WIN32)
  static void *open(const std::string &path) {
    // No error dialog for a file that is not a module.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    void *handle = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
    // The error mode belongs to the whole process, so it is put back at once.
    SetErrorMode(previous);
    return handle;
  }
  static void *symbol(void *handle, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
  }
  static void close(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
  static std::string lastError() {
    const DWORD code = GetLastError();
    // If FormatMessageA writes nothing the text stays empty, and the number is reported instead,
    // as in "error 126".
    char text[512] = {0};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string message(text);
    // System messages end in a full stop and a line break, which would spoil the parentheses that
    // loadPlugin puts around this text.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
      message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
  }
#else
  // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL keeps
  // a module's symbols from resolving those of later ones, which matters as they all export the
  // same entry names.
  static void *open(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
  static void *symbol(void *handle, const char *name) { return dlsym(handle, name); }
  static void close(void *handle) { dlclose(handle); }
  static std::string lastError() {
    // Reading dlerror also clears it, so it is called once for each failure and its result kept.
    const char *text = dlerror();
    return text ? text : "unknown error";
  }
#endif
};

// Held while a module's entry points run, so they must not call the functions here that lock it.
// The registry's lock is taken inside this one, so a node type's initialize, which runs under the
// registry's lock, must not call them either.
std::mutex loaderMutex;
// Held by pointer because a record's address is used for as long as the module is loaded: as the
// owner of its node types, as the object given to its entry points and within the pointers callers
// receive.
std::vector<std::unique_ptr<PluginRecord>> plugins;

std::string canonical(const std::string &path) {
  std::error_code ignored;
  // Unlike canonical, this accepts a path whose last parts do not exist. On an error the result is
  // empty and the path is used as given.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
  return resolved.empty() ? path : resolved.string();
}

std::string moduleName(const std::string &path) {
  // Only the last extension goes: "tools/noise.v2.so" gives "noise.v2".
  return std::filesystem::path(path).stem().string();
}

// The caller must hold loaderMutex. Comparing resolved paths lets a relative path or a symbolic
// link find the module it leads to.
PluginRecord *findLocked(const std::string &pathOrName) {
  const std::string resolved = canonical(pathOrName);
  for (auto &plugin : plugins)
    if (plugin->info.name == pathOrName || plugin->info.path == pathOrName ||
        canonical(plugin->info.path) == resolved)
      return plugin.get();
  return nullptr;
}

std::string statusText(MStatus status) { return status.errorString().asChar(); }

/// Removes whatever node types the module still has registered; they point into its code. A type
/// that someone else has registered under one of those ids since stays. False (with *error) when a
/// type could not be removed because nodes of it exist: the module must then stay mapped.
bool removeTypes(PluginRecord &record, std::string *error) {
  std::vector<MTypeId> kept;
  for (const MTypeId &id : record.info.nodeTypes) {
    std::string why;
    // Only kFailure means that nodes exist. The other failures mean that the type is gone or is
    // someone else's, and in both cases its id is dropped from the list.
    if (internal::removeOwnedNodeType(id, &record, &why) == MStatus::kFailure) {
      kept.push_back(id);
      // Only the first reason is kept, so the caller must pass an empty string. "deregisterNode
      // 0x1A: 2 node(s) of type ..." becomes "2 node(s) of type ...".
      if (error != nullptr && error->empty())
        *error = why.substr(why.find(": ") + 2); // without "deregisterNode 0x...: "
    }
  }
  record.info.nodeTypes = kept;
  return kept.empty();
}

bool fail(std::string *error, const std::string &message) {
  if (error != nullptr)
    *error = message;
  return false;
}

} // namespace

const char *pluginSuffix() {
#if defined(_WIN32)
  return ".mll";
#else
  return ".so";
#endif
}

const LoadedPlugin *loadPlugin(const std::string &path, std::string *error) {
  std::lock_guard<std::mutex> lock(loaderMutex);
  const std::string name = moduleName(path);
  if (findLocked(path) != nullptr) {
    fail(error, path + ": already loaded");
    return nullptr;
  }
  // Modules can be found and unloaded by name alone, so names must be unique: with a/noise.so
  // loaded, b/noise.so is refused.
  const auto sameName = std::find_if(plugins.begin(), plugins.end(),
                                     [&](const auto &plugin) { return plugin->info.name == name; });
  if (sameName != plugins.end()) {
    fail(error, path + ": a module named \"" + name + "\" is already loaded from " +
                    (*sameName)->info.path);
    return nullptr;
  }
  // The file checked is the file opened: given a bare name, dlopen and LoadLibrary would search
  // the library paths instead of the current folder, so they get an absolute path.
  std::error_code code;
  const std::filesystem::path absolute = std::filesystem::absolute(path, code);
  if (code || absolute.empty()) {
    fail(error, path + ": cannot resolve the path: " + code.message());
    return nullptr;
  }
  const std::string opened = absolute.lexically_normal().string();
  if (!std::filesystem::exists(opened, code)) {
    fail(error, path + ": no such file");
    return nullptr;
  }
  if (std::filesystem::is_directory(opened, code)) {
    fail(error, path + ": is a directory, not a module");
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(opened, code)) {
    fail(error, path + ": is not a regular file");
    return nullptr;
  }

  // Opening a module already runs its static initialisers, before its version has been looked at.
  void *handle = Library::open(opened);
  if (handle == nullptr) {
    fail(error, path + ": not a loadable module (" + Library::lastError() + ")");
    return nullptr;
  }
  // The module is unmapped before the message is used, so the message must be a copy that does not
  // point into the module's data.
  auto closeWith = [&](const std::string &message) {
    Library::close(handle);
    fail(error, path + ": " + message);
    return nullptr;
  };

  // The symbol's address is read as the text itself, so a module has to export MApiVersion as a
  // character array and not as a pointer to one.
  const char *apiVersion = static_cast<const char *>(Library::symbol(handle, "MApiVersion"));
  if (apiVersion == nullptr)
    return closeWith("not a host module: it exports no MApiVersion");
  // The version is a short text in the module's data; never read past a bound.
  const std::string version(apiVersion, strnlen(apiVersion, 16));
  if (version != kHostApiVersion)
    return closeWith("built for host API version \"" + version + "\"; this host accepts \"" +
                     kHostApiVersion + "\"");
  auto initialize = reinterpret_cast<EntryPoint>(Library::symbol(handle, "initializePlugin"));
  auto uninitialize = reinterpret_cast<EntryPoint>(Library::symbol(handle, "uninitializePlugin"));
  // Both are required now because unloadPlugin calls uninitializePlugin without checking that it
  // was found.
  if (initialize == nullptr || uninitialize == nullptr)
    return closeWith(std::string("not a host module: it exports no ") +
                     (initialize == nullptr ? "initializePlugin" : "uninitializePlugin"));

  // Made before initializePlugin runs, because the module receives its address and that address is
  // the owner by which its types are recognised below.
  auto record = std::make_unique<PluginRecord>();
  record->info.path = opened;
  record->info.name = name;
  record->info.apiVersion = version;
  record->handle = handle;
  record->initialising = true;
  const MStatus status = initialize(MObject(record.get(), PluginRecord::kObjectKind));
  record->initialising = false;
  if (!status) {
    const std::string failed = "initializePlugin of \"" + name + "\" failed: " + statusText(status);
    std::string why;
    // A failed initializePlugin may have registered some types already. They are closed even if
    // nodes exist, so that no further nodes are made while they are being removed.
    internal::closeOwnedNodeTypes(record->info.nodeTypes, record.get(), nullptr, true);
    if (!removeTypes(*record, &why)) {
      // Another thread made a node of a type the module registered: its code must stay mapped.
      fail(error, path + ": " + failed + "; the module stays mapped: " + why);
      // The record is kept although the load failed: it holds the handle and the types that
      // remain, so unloadPlugin can be tried again once the nodes are gone.
      plugins.push_back(std::move(record));
      return nullptr;
    }
    return closeWith(failed);
  }
  plugins.push_back(std::move(record));
  // Valid until the module is unloaded; loading others does not move it.
  return &plugins.back()->info;
}

MStatus unloadPlugin(const std::string &pathOrName, std::string *error) {
  std::lock_guard<std::mutex> lock(loaderMutex);
  PluginRecord *record = findLocked(pathOrName);
  if (record == nullptr) {
    fail(error, pathOrName + ": no such module is loaded");
    return MStatus::kNotFound;
  }
  // Checking for nodes and closing the types to new ones is one step, so no node can appear
  // between the check and the module's removal.
  std::string why;
  // Refusing here, before any of the module's code has run, leaves the module working and its
  // types open.
  if (!internal::closeOwnedNodeTypes(record->info.nodeTypes, record, &why)) {
    fail(error, record->info.name + ": cannot unload: " + why);
    return MStatus::kFailure;
  }
  auto uninitialize =
      reinterpret_cast<EntryPoint>(Library::symbol(record->handle, "uninitializePlugin"));
  const MStatus status = uninitialize(MObject(record, PluginRecord::kObjectKind));
  // Has to be read before removeTypes, which replaces the list.
  const bool leftTypes = !record->info.nodeTypes.empty();
  if (!removeTypes(*record, &why)) {
    // Only possible for a type uninitializePlugin registered anew: keep the module mapped.
    fail(error, record->info.name + ": cannot unload: " + why + "; the module stays loaded");
    return MStatus::kFailure;
  }
  // Put together while the record still exists, since its name is part of the text.
  std::string message;
  if (!status)
    message = record->info.name + ": uninitializePlugin failed: " + statusText(status) +
              "; the module was unloaded anyway";
  else if (leftTypes)
    message = record->info.name + ": uninitializePlugin left node types registered; they were "
                                  "removed and the module unloaded";
  // The types had to go first: their creator and initialize functions are in the code that is
  // unmapped here.
  Library::close(record->handle);
  for (auto it = plugins.begin(); it != plugins.end(); ++it)
    if (it->get() == record) {
      // This destroys the record, so neither it nor a LoadedPlugin pointer handed out for it may
      // be used afterwards.
      plugins.erase(it);
      break;
    }
  if (!message.empty()) {
    fail(error, message);
    // The module is gone in this case too, so a failure with this message does not mean that it is
    // still loaded. Types left behind count as a failure even when uninitializePlugin succeeded.
    return status ? MStatus(MStatus::kFailure) : status;
  }
  return MStatus::kSuccess;
}

const LoadedPlugin *findPlugin(const std::string &pathOrName) {
  std::lock_guard<std::mutex> lock(loaderMutex);
  PluginRecord *record = findLocked(pathOrName);
  // The lock ends with this call, so the pointer is good only until some thread unloads the
  // module.
  return record ? &record->info : nullptr;
}

std::vector<LoadedPlugin> loadedPlugins() {
  std::lock_guard<std::mutex> lock(loaderMutex);
  // Copies, which stay usable after a module is unloaded.
  std::vector<LoadedPlugin> all;
  all.reserve(plugins.size());
  for (auto &plugin : plugins)
    all.push_back(plugin->info);
  return all;
}

} // namespace host
