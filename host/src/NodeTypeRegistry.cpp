// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/NodeTypeRegistry.h>

#include <cstdio>
#include <mutex>
#include <optional>

namespace host {
namespace {

// Guards the two lists below and each type's closed flag. It is held while a type's initialize
// runs and is not recursive, so initialize must not call the functions here that lock it.
std::mutex registryMutex;
// Held by pointer so that a type keeps its address when the vector grows: nodes and attributes
// refer to it directly.
std::vector<std::unique_ptr<NodeType>> types;
/// Attributes made outside any type's initialize; kept until the process ends.
std::vector<std::unique_ptr<Attribute>> looseAttributes;
// Non-null only on the thread that is inside registerNodeType, which also means that this thread
// already holds registryMutex.
thread_local NodeType *initialising = nullptr;

std::string hexId(MTypeId id) {
  // Room for "0x", the eight digits of a 32-bit id and the terminator, 11 characters in all.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", id.id());
  return text;
}

void fail(std::string *error, const std::string &message) {
  if (error != nullptr)
    *error = message;
}

// The caller must hold registryMutex, here and in the overload by id.
NodeType *findLocked(std::string_view name) {
  for (auto &type : types)
    if (type->name == name)
      return type.get();
  return nullptr;
}

NodeType *findLocked(MTypeId id) {
  for (auto &type : types)
    if (type->id == id)
      return type.get();
  return nullptr;
}

} // namespace

Attribute *NodeType::findAttribute(std::string_view attributeName) const {
  // The search goes in slot order and tries an attribute before its children; the first match on
  // either name wins.
  for (Attribute *attribute : attributes) {
    if (attribute->name == attributeName || attribute->shortName == attributeName)
      return attribute;
    for (Attribute *child : attribute->children)
      if (child->name == attributeName || child->shortName == attributeName)
        return child;
  }
  return nullptr;
}

namespace internal {

Attribute *adoptAttribute(std::unique_ptr<Attribute> attribute) {
  Attribute *raw = attribute.get();
  // During initialize this thread holds the lock already, and taking it again would deadlock, so
  // only the other branch locks. An attribute owned by the type is destroyed with it, also when
  // initialize fails.
  if (initialising != nullptr) {
    initialising->ownedAttributes.push_back(std::move(attribute));
  } else {
    std::lock_guard<std::mutex> lock(registryMutex);
    looseAttributes.push_back(std::move(attribute));
  }
  return raw;
}

void refreshUncheckedTypes() {
  // Under the registry's lock, which a type's initialize (where attributes are added, reading
  // faultsArmed) runs under too: whichever runs last leaves the state of the faults. A fault
  // consumed since leaves them null until the next refresh: accesses are then checked, as is
  // always right.
  std::lock_guard<std::mutex> lock(registryMutex);
  const bool armed = faultsArmed.load();
  for (const auto &type : types)
    for (Attribute *attribute : type->attributes) {
      attribute->uncheckedType.store(armed ? nullptr : type.get(), std::memory_order_relaxed);
      for (Attribute *child : attribute->children)
        child->uncheckedType.store(armed ? nullptr : type.get(), std::memory_order_relaxed);
    }
}

} // namespace internal

NodeType *typeBeingInitialised() { return initialising; }

MStatus registerNodeType(const NodeTypeDescription &description, std::string *error) {
  const std::string what = "registerNode \"" + description.name + "\": ";
  // An injected fault is reported before the description is looked at, so it shows even for a
  // description that would be refused.
  if (MStatus status = internal::faultFor(HostCall::RegisterNode, description.name); !status) {
    fail(error, what + "failed (injected fault)");
    return status;
  }
  if (description.name.empty() || description.creator == nullptr ||
      description.initialize == nullptr) {
    fail(error, what + "a node type needs a name, a creator and an initialize function");
    return MStatus::kInvalidParameter;
  }
  if (description.kind != MPxNode::kDependNode) {
    fail(error, what + "node kind " + std::to_string(description.kind) +
                    " is not supported; only kDependNode (0) is");
    return MStatus::kInvalidParameter;
  }

  // Held to the end, so that the checks for a free name and id and the push_back are one step: two
  // threads cannot both register the same name.
  std::lock_guard<std::mutex> lock(registryMutex);
  if (findLocked(description.name) != nullptr) {
    fail(error, what + "a node type of that name is already registered");
    return MStatus::kInvalidParameter;
  }
  if (NodeType *other = findLocked(description.id)) {
    fail(error, what + "type id " + hexId(description.id) + " is already registered to \"" +
                    other->name + "\"");
    return MStatus::kInvalidParameter;
  }

  // Until it joins the list the type belongs to this function, so a failed initialize discards it
  // together with the attributes it adopted.
  auto type = std::make_unique<NodeType>(description);

  NodeType *previous = initialising;
  // This is how addAttribute, attributeAffects and adoptAttribute, which are given no type, find
  // the one to fill.
  initialising = type.get();
  const MStatus status = type->initialize();
  initialising = previous;
  if (!status) {
    fail(error, what + "initialize failed: " + status.errorString().asChar());
    return status;
  }
  // Lookups by name or id can find the type only from here on, when its attributes are complete.
  types.push_back(std::move(type));
  return MStatus::kSuccess;
}

namespace {

/// Removes the type of that id, unless nodes of it exist or (with an owner given) someone else
/// registered it.
MStatus removeType(MTypeId id, std::optional<const void *> owner, std::string *error) {
  const std::string what = "deregisterNode " + hexId(id) + ": ";
  std::lock_guard<std::mutex> lock(registryMutex);
  for (auto it = types.begin(); it != types.end(); ++it) {
    if ((*it)->id != id)
      continue;
    // An empty optional skips this check, which is different from passing a null owner: that one
    // is compared like any other.
    if (owner && (*it)->owner != *owner) {
      fail(error, what + "node type \"" + (*it)->name + "\" has another owner");
      return MStatus::kInvalidParameter;
    }
    // The count includes nodes still being created, since acquireNodeType raises it under this
    // same lock. The status matters too: removeTypes in the plugin loader takes kFailure, and no
    // other, to mean that nodes exist.
    if (const int live = (*it)->liveNodes.load(); live > 0) {
      fail(error,
           what + std::to_string(live) + " node(s) of type \"" + (*it)->name + "\" still exist");
      return MStatus::kFailure;
    }
    // Destroys the type and its attributes and invalidates the iterator, so the loop must end
    // here.
    types.erase(it);
    return MStatus::kSuccess;
  }
  fail(error, what + "no node type with that id is registered");
  return MStatus::kNotFound;
}

} // namespace

MStatus deregisterNodeType(MTypeId id, std::string *error) {
  if (MStatus status = internal::faultFor(HostCall::DeregisterNode, ""); !status) {
    fail(error, "deregisterNode " + hexId(id) + ": failed (injected fault)");
    return status;
  }
  return removeType(id, std::nullopt, error);
}

MStatus internal::removeOwnedNodeType(MTypeId id, const void *owner, std::string *error) {
  return removeType(id, owner, error);
}

NodeType *internal::acquireNodeType(std::string_view name, MStatus *status, std::string *error) {
  std::lock_guard<std::mutex> lock(registryMutex);
  NodeType *type = findLocked(name);
  if (type == nullptr) {
    setStatus(status, MStatus::kNotFound);
    fail(error, "createNode: unknown node type \"" + std::string(name) + "\"");
    return nullptr;
  }
  if (type->closed) {
    setStatus(status, MStatus::kFailure);
    fail(error, "createNode \"" + std::string(name) + "\": its module is being unloaded");
    return nullptr;
  }
  // Counted before the lock is released, so the type cannot be removed while the node is being
  // built. Node's destructor gives the count back; releaseNodeType is for a count that no Node
  // took over, as using both would lower it twice.
  type->liveNodes.fetch_add(1);
  return type;
}

void internal::releaseNodeType(NodeType &type) { type.liveNodes.fetch_sub(1); }

MStatus internal::closeOwnedNodeTypes(const std::vector<MTypeId> &ids, const void *owner,
                                      std::string *error, bool evenWithNodes) {
  std::lock_guard<std::mutex> lock(registryMutex);
  // Types are gathered first and closed only once all have passed. If the second of two still has
  // nodes, the first stays open as well.
  std::vector<NodeType *> owned;
  for (const MTypeId &id : ids) {
    NodeType *type = findLocked(id);
    // An id that is no longer registered, or that someone else has registered since, is passed
    // over without an error.
    if (type == nullptr || type->owner != owner)
      continue;
    if (const int live = type->liveNodes.load(); live > 0 && !evenWithNodes) {
      fail(error, std::to_string(live) + " node(s) of type \"" + type->name + "\" still exist");
      return MStatus::kFailure;
    }
    owned.push_back(type);
  }
  // From here acquireNodeType refuses the type, while nodes that exist already keep working with
  // it.
  for (NodeType *type : owned)
    type->closed = true;
  return MStatus::kSuccess;
}

NodeType *findNodeType(std::string_view name) {
  // The lock covers the search only. The pointer returned is good for as long as the type stays
  // registered.
  std::lock_guard<std::mutex> lock(registryMutex);
  return findLocked(name);
}

NodeType *findNodeType(MTypeId id) {
  std::lock_guard<std::mutex> lock(registryMutex);
  return findLocked(id);
}

std::vector<std::string> nodeTypeNames() {
  std::lock_guard<std::mutex> lock(registryMutex);
  // Copies, in order of registration, so the list stays usable when types are removed later.
  std::vector<std::string> names;
  names.reserve(types.size());
  for (auto &type : types)
    names.push_back(type->name);
  return names;
}

} // namespace host
