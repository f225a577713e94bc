// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internals of the OpenMaya library shared between its source files.

#include <host/Attribute.h>
#include <host/FaultInjection.h>
#include <host/PluginLoader.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// A function off the per-sample path: kept out of line so that its callers stay small.
#define HOST_COLD __attribute__((noinline, cold))

class MDataHandle;

namespace host {
class Node;
class NodeType;
struct Slot;
} // namespace host

namespace host::internal {

extern std::atomic<bool> faultsArmed;

/// The fault status for a call; a single relaxed load when no fault is armed.
inline MStatus faultFor(HostCall call, std::string_view name) {
  if (!faultsArmed.load(std::memory_order_relaxed))
    return MStatus::kSuccess;
  return checkFault(call, name);
}

MStatus dataBlockFault(HostCall call, const Node &node, const Attribute &attribute);

/// MDataBlock::inputValue of a dirty value: a connected one pulled in one step, any other
/// evaluated. Out of line (in Node.cpp, where the pull inlines into it), so that the clean case
/// takes no stack frame.
MDataHandle pulledInput(Node &node, Slot &slot, const Attribute &attribute, MStatus *status);

/// Sets every registered attribute's uncheckedType as the faults now armed have it. Called after
/// faults are injected or cleared, with neither the faults' lock nor the registry's held.
void refreshUncheckedTypes();

/// The fault status for a data-block access, named "node.attribute".
inline MStatus faultFor(HostCall call, const Node &node, const Attribute &attribute) {
  if (!faultsArmed.load(std::memory_order_relaxed))
    return MStatus::kSuccess;
  return dataBlockFault(call, node, attribute);
}

/// Removes the type of that id if `owner` registered it and no nodes of it exist. The host's own
/// clean-up after a module: no injected fault applies to it.
MStatus removeOwnedNodeType(MTypeId id, const void *owner, std::string *error = nullptr);

/// Finds the type of that name and counts one more node of it in the same step under the
/// registry's lock, so that it cannot be deregistered while its creator runs. Null with *error set
/// for an unknown type (kNotFound) or one whose module is being unloaded (kFailure). The count is
/// the node's from then on; releaseNodeType gives it back when no node is made.
NodeType *acquireNodeType(std::string_view name, MStatus *status, std::string *error);
void releaseNodeType(NodeType &type);

/// For unloading a module: unless nodes of one of these types (those `owner` registered) exist,
/// closes them all to new nodes, in one step under the registry's lock. kFailure otherwise, with
/// *error saying which type still has nodes, and nothing closed. With `evenWithNodes` (a module
/// whose initializePlugin failed) they are closed in any case.
MStatus closeOwnedNodeTypes(const std::vector<MTypeId> &ids, const void *owner, std::string *error,
                            bool evenWithNodes = false);

/// Takes ownership of a newly made attribute: the type being initialised keeps it, or the host
/// does when no type is being initialised. Returns the attribute.
Attribute *adoptAttribute(std::unique_ptr<Attribute> attribute);

/// The host's record of a loaded module; the plug-in object handed to its entry points.
struct PluginRecord {
  static constexpr int kObjectKind = 3;
  LoadedPlugin info;
  void *handle = nullptr;
  bool initialising = false; ///< inside initializePlugin: MFnPlugin records the texts it is given
};

inline void setStatus(MStatus *out, MStatus status) {
  if (out != nullptr)
    *out = status;
}

} // namespace host::internal
