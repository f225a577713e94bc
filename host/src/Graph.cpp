// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <maya/MPxNode.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

void fail(std::string *error, const std::string &message) {
  if (error != nullptr)
    *error = message;
}

void removeEndpoint(std::vector<Endpoint> &endpoints, const Node *node, int slot) {
  endpoints.erase(
      std::remove_if(endpoints.begin(), endpoints.end(),
                     [&](const Endpoint &e) { return e.node == node && e.slot == slot; }),
      endpoints.end());
}

std::size_t indexOf(const Slot &slot) {
  return static_cast<std::size_t>(&slot - &slot.owner->slot(0));
}

std::string slotName(const Slot &slot) {
  return slot.owner->name() + "." + slot.owner->type().attributes[indexOf(slot)]->name;
}

/// Calls `visit` with each slot one step downstream of `slot` (its connections' destinations and
/// the slots its attribute affects) or upstream (its source and the slots that affect it).
template <typename Visit> void neighbours(const Slot &slot, bool downstream, Visit visit) {
  Node &owner = *slot.owner;
  const std::vector<std::vector<int>> &affects = owner.type().affects;
  const auto index = indexOf(slot);
  if (downstream) {
    for (const Endpoint &destination : slot.destinations)
      visit(destination.node->slot(destination.slot));
    for (const int affected : affects[index])
      visit(owner.slot(affected));
    return;
  }
  if (slot.source.node != nullptr)
    visit(slot.source.node->slot(slot.source.slot));
  for (std::size_t i = 0; i < affects.size(); ++i)
    if (std::find(affects[i].begin(), affects[i].end(), static_cast<int>(index)) !=
        affects[i].end())
      visit(owner.slot(static_cast<int>(i)));
}

/// The slots from `from` to `to` along connections and the affects of node types, or an empty
/// list when `to` is not downstream of `from`. Searches downstream from `from` and upstream from
/// `to` by turns, expanding the side that has reached fewer slots, so the cost follows the
/// smaller side: a chain connected in either order costs a few steps per connection. Iterative,
/// so long chains take no stack.
std::vector<const Slot *> pathDownstream(const Slot &from, const Slot &to) {
  struct Side {
    bool downstream;
    /// Each slot reached, with the one it was reached from (null for the start).
    std::unordered_map<const Slot *, const Slot *> reachedFrom;
    std::vector<const Slot *> pending;
  };
  Side sides[2] = {{true, {{&from, nullptr}}, {&from}}, {false, {{&to, nullptr}}, {&to}}};
  const Slot *meeting = &from == &to ? &from : nullptr;
  while (meeting == nullptr && !sides[0].pending.empty() && !sides[1].pending.empty()) {
    const int turn = sides[0].reachedFrom.size() <= sides[1].reachedFrom.size() ? 0 : 1;
    Side &side = sides[turn];
    const Side &other = sides[1 - turn];
    const Slot *next = side.pending.back();
    side.pending.pop_back();
    neighbours(*next, side.downstream, [&](const Slot &slot) {
      if (meeting == nullptr && side.reachedFrom.emplace(&slot, next).second) {
        side.pending.push_back(&slot);
        if (other.reachedFrom.count(&slot) != 0)
          meeting = &slot;
      }
    });
  }
  if (meeting == nullptr)
    return {};
  // from ... meeting, reached downstream; then meeting ... to, reached upstream from `to`.
  std::vector<const Slot *> path;
  for (const Slot *at = meeting; at != nullptr; at = sides[0].reachedFrom[at])
    path.push_back(at);
  std::reverse(path.begin(), path.end());
  for (const Slot *at = sides[1].reachedFrom[meeting]; at != nullptr; at = sides[1].reachedFrom[at])
    path.push_back(at);
  return path;
}

/// "a.x -> b.y -> a.x" for a cycle through `path` and back to its start; long ones shortened.
std::string describeCycle(const std::vector<const Slot *> &path) {
  constexpr std::size_t kHead = 4, kTail = 3;
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path.size() > kHead + kTail + 1 && i == kHead) {
      text += " -> ... (" + std::to_string(path.size() - kHead - kTail) + " more)";
      i = path.size() - kTail - 1;
      continue;
    }
    text += (i == 0 ? "" : " -> ") + slotName(*path[i]);
  }
  return text + " -> " + slotName(*path.front());
}

} // namespace

Graph::Graph() = default;

Graph::~Graph() { clear(); }

Node *Graph::createNode(std::string_view typeName, MStatus *status, std::string *error) {
  const std::string name(typeName);
  if (MStatus fault = internal::faultFor(HostCall::CreateNode, name); !fault) {
    internal::setStatus(status, fault);
    fail(error, "createNode \"" + name + "\": failed (injected fault)");
    return nullptr;
  }
  // The type is counted before the lock goes, so it outlives a slow creator even if another
  // thread deregisters or unloads meanwhile; the Node takes the count over.
  NodeType *type = internal::acquireNodeType(typeName, status, error);
  if (type == nullptr)
    return nullptr;
  struct Count {
    NodeType *type;
    ~Count() {
      if (type != nullptr)
        internal::releaseNodeType(*type);
    }
  } count{type};
  void *made = type->creator();
  if (made == nullptr) {
    internal::setStatus(status, MStatus::kInsufficientMemory);
    fail(error, "createNode \"" + name + "\": the type's creator returned no node");
    return nullptr;
  }
  auto node = std::make_unique<Node>(*this, *type, static_cast<MPxNode *>(made),
                                     name + std::to_string(++nameCounter_));
  count.type = nullptr;
  Node *raw = node.get();
  nodes_.push_back(std::move(node));
  raw->userNode()->postConstructor();
  internal::setStatus(status, MStatus::kSuccess);
  return raw;
}

MStatus Graph::deleteNode(Node *node) {
  auto it = std::find_if(nodes_.begin(), nodes_.end(), [node](const std::unique_ptr<Node> &owned) {
    return owned.get() == node;
  });
  if (it == nodes_.end())
    return MStatus::kInvalidParameter;
  disconnectAll(*node);
  nodes_.erase(it);
  return MStatus::kSuccess;
}

void Graph::clear() {
  for (auto &node : nodes_)
    disconnectAll(*node);
  nodes_.clear();
}

MStatus Graph::connect(const Plug &source, const Plug &destination, std::string *error) {
  if (source.isNull() || destination.isNull()) {
    fail(error, "connect: a plug is null");
    return MStatus::kInvalidParameter;
  }
  const Attribute &from = *source.attribute();
  const Attribute &to = *destination.attribute();
  const std::string what = "connect " + source.node()->name() + "." + from.name + " -> " +
                           destination.node()->name() + "." + to.name + ": ";
  if (MStatus fault = internal::faultFor(HostCall::Connect, to.name); !fault) {
    fail(error, what + "failed (injected fault)");
    return fault;
  }
  if (&source.node()->graph() != this || &destination.node()->graph() != this) {
    fail(error, what + "the nodes are not in this graph");
    return MStatus::kInvalidParameter;
  }
  if (from.parent != nullptr || to.parent != nullptr) {
    fail(error, what + "only whole attributes can be connected");
    return MStatus::kInvalidParameter;
  }
  if (!from.readable || !to.writable) {
    fail(error,
         what + (from.readable ? "the destination is not writable" : "the source is not readable"));
    return MStatus::kInvalidParameter;
  }
  if (source.node() == destination.node() && from.slot == to.slot) {
    fail(error, what + "a plug cannot be connected to itself");
    return MStatus::kInvalidParameter;
  }
  if (from.kind != to.kind) {
    fail(error, what + "the attributes hold values of different shapes");
    return MStatus::kInvalidParameter;
  }
  Slot &target = destination.node()->slot(to.slot);
  if (target.source.node != nullptr) {
    fail(error, what + "the destination is already connected");
    return MStatus::kInvalidParameter;
  }
  // A value that depends on itself has no order to evaluate in: each pull would see whatever the
  // previous one left part-way round the loop.
  if (const std::vector<const Slot *> cycle =
          pathDownstream(target, source.node()->slot(from.slot));
      !cycle.empty()) {
    fail(error, what + "it would close a cycle (" + describeCycle(cycle) +
                    "); a value cannot depend on itself");
    return MStatus::kInvalidParameter;
  }
  clock_.topologyChanged();
  target.source = Endpoint{source.node(), from.slot};
  source.node()->slot(from.slot).destinations.push_back(Endpoint{destination.node(), to.slot});
  target.dirty = true;
  destination.node()->propagateDirty(to.slot);
  return MStatus::kSuccess;
}

MStatus Graph::disconnect(const Plug &source, const Plug &destination) {
  if (source.isNull() || destination.isNull())
    return MStatus::kInvalidParameter;
  const Attribute &from = *source.attribute();
  const Attribute &to = *destination.attribute();
  if (&source.node()->graph() != this || &destination.node()->graph() != this || from.isChild() ||
      to.isChild())
    return MStatus::kInvalidParameter;
  Slot &target = destination.node()->slot(to.slot);
  if (target.source.node != source.node() || target.source.slot != from.slot)
    return MStatus::kNotFound;
  clock_.topologyChanged();
  target.source = Endpoint{};
  target.dirty = false;
  removeEndpoint(source.node()->slot(from.slot).destinations, destination.node(), to.slot);
  destination.node()->propagateDirty(target);
  return MStatus::kSuccess;
}

void Graph::disconnectAll(Node &node) {
  clock_.topologyChanged();
  const int count = static_cast<int>(node.type().attributes.size());
  for (int i = 0; i < count; ++i) {
    Slot &slot = node.slot(i);
    if (slot.source.node != nullptr)
      removeEndpoint(slot.source.node->slot(slot.source.slot).destinations, &node, i);
    slot.source = Endpoint{};
    for (const Endpoint &destination : slot.destinations) {
      Slot &target = destination.node->slot(destination.slot);
      target.source = Endpoint{};
      target.dirty = false;
    }
    slot.destinations.clear();
  }
}

} // namespace host
