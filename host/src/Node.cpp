// SPDX-License-Identifier: Apache-2.0
#include "HostInternal.h"

#include <host/Graph.h>
#include <host/Node.h>
#include <host/NodeType.h>
#include <host/StatusLog.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>

namespace host {

// Every data-block access indexes a node's slots: keep that a shift on 64-bit targets.
static_assert(sizeof(void *) != 8 || sizeof(Slot) == 128, "a slot should stay 128 bytes");

Node::Node(Graph &graph, NodeType &type, MPxNode *userNode, std::string name)
    : graph_(graph), clock_(graph.clock()), type_(type), userNode_(userNode),
      name_(std::move(name)), slots_(type.attributes.size()) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot &slot = slots_[i];
    slot.value = type.attributes[i]->defaultValue;
    slot.computed = type.computed[i] != 0;
    slot.kind = static_cast<std::uint8_t>(type.attributes[i]->kind);
    slot.dirty = slot.computed;
    slot.owner = this;
  }
  userNode_->instance_ = this;
  // Graph::createNode counted this node in type_.liveNodes before calling the creator.
}

Node::~Node() {
  delete userNode_;
  type_.liveNodes.fetch_sub(1);
}

Plug Node::plug(std::string_view attributeName) {
  const Attribute *attribute = type_.findAttribute(attributeName);
  return attribute ? Plug(this, attribute) : Plug();
}

// Inlined into its two callers: a sample's path passes through it once for each node.
inline __attribute__((always_inline)) MStatus Node::compute(const Attribute &requested) {
  MDataBlock block(this);
  const MStatus result = userNode_->compute(MPlug(object(), requested.object()), block);
  // A node that does not compute the plug leaves the stored value standing, now clean.
  if (result == MStatus::kUnknownParameter) {
    markClean(requested.slot);
    return MStatus::kSuccess;
  }
  return result;
}

Value &Node::evaluateDirty(Slot &slot, const Attribute &requested, MStatus *status) {
  if (clock_.depth >= Graph::kMaxEvaluationDepth)
    return refuseTooDeep(slot, requested, status);
  if (slot.source.node != nullptr)
    return pull(slot, status);
  MStatus result;
  if (slot.computed) {
    const int depth = clock_.depth;
    clock_.depth = depth + 1;
    slot.evaluating = true;
    result = compute(requested);
    slot.evaluating = false;
    clock_.depth = depth;
  } else {
    markClean(slot);
  }
  if (status != nullptr)
    *status = result;
  return slot.value;
}

namespace {

/// Copies the part of the value the slots' kind uses, element by element: a value was usually
/// just written by stores of those widths, and a wider load would wait for them to retire
/// instead of taking their data as they stand.
inline __attribute__((always_inline)) void copyValue(Slot &to, const Slot &from) {
  switch (static_cast<ValueKind>(to.kind)) {
  case ValueKind::Boolean:
    to.value.boolean = from.value.boolean;
    break;
  case ValueKind::Float:
    to.value.scalar = from.value.scalar;
    break;
  case ValueKind::Float2:
    to.value.pair[0] = from.value.pair[0];
    to.value.pair[1] = from.value.pair[1];
    break;
  case ValueKind::Float3:
    to.value.vector.x = from.value.vector.x;
    to.value.vector.y = from.value.vector.y;
    to.value.vector.z = from.value.vector.z;
    break;
  }
}

} // namespace

Value &Node::pull(Slot &slot, MStatus *status) {
  Node &source = *slot.source.node;
  Slot &from = source.slot(slot.source.slot);
  MStatus result;
  if (from.dirty && !from.evaluating) {
    ++clock_.depth;
    slot.evaluating = true;
    source.evaluateDirty(from, *source.type_.attributes[static_cast<std::size_t>(slot.source.slot)],
                         &result);
    slot.evaluating = false;
    --clock_.depth;
  }
  copyValue(slot, from);
  if (result)
    markClean(slot);
  if (status != nullptr)
    *status = result;
  return slot.value;
}

__attribute__((always_inline)) inline Value &
Node::pullConnected(Slot &slot, const Attribute &requested, MStatus *status) {
  Slot &from = slot.source.node->slot(slot.source.slot);
  if (from.dirty && !from.evaluating)
    return pullStale(slot, from, requested, status);
  // What evaluateDirty and pull do for a source that is up to date.
  if (clock_.depth >= Graph::kMaxEvaluationDepth)
    return refuseTooDeep(slot, requested, status);
  copyValue(slot, from);
  markClean(slot);
  if (status != nullptr)
    *status = MStatus::kSuccess;
  return slot.value;
}

Value &Node::pullStale(Slot &slot, Slot &from, const Attribute &requested, MStatus *status) {
  Node &source = *slot.source.node;
  const int depth = clock_.depth;
  // The general path refuses at either level near the limit, and pulls a chain of connections
  // or settles a source that nothing computes.
  if (depth + 1 >= Graph::kMaxEvaluationDepth || from.source.node != nullptr || !from.computed)
    return evaluateDirty(slot, requested, status);
  // The same state during the source's compute as a pull and then an evaluation nested in it.
  clock_.depth = depth + 2;
  slot.evaluating = true;
  from.evaluating = true;
  const MStatus result =
      source.compute(*source.type_.attributes[static_cast<std::size_t>(slot.source.slot)]);
  // What the compute left is found again from the slot, so that less is kept across the call.
  Slot &computed = slot.source.node->slot(slot.source.slot);
  computed.evaluating = false;
  slot.evaluating = false;
  clock_.depth -= 2;
  copyValue(slot, computed);
  if (result)
    markClean(slot);
  if (status != nullptr)
    *status = result;
  return slot.value;
}

Value &Node::refuseTooDeep(Slot &slot, const Attribute &requested, MStatus *status) {
  writeStatus("evaluate " + name_ + "." + requested.name + ": refused, more than " +
              std::to_string(Graph::kMaxEvaluationDepth) +
              " evaluations nested (pull a long chain in steps)");
  if (status != nullptr)
    *status = MStatus::kFailure;
  return slot.value;
}

void Node::dirtyDownstream(Slot &origin) {
  if (origin.downstreamWalk <= clock_.topologyWalk)
    rebuildDownstream(origin);
  const std::uint64_t walk = ++clock_.walks;
  for (Slot *slot : origin.downstream) {
    slot->dirty = true;
    slot->mark = walk;
  }
  origin.downstreamWalk = walk;
  origin.downstreamDirtiedAt = clock_.cleanings;
}

void Node::rebuildDownstream(Slot &origin) {
  // Iterative, so that a long chain of nodes takes no stack.
  std::vector<Slot *> &found = origin.downstream;
  found.clear();
  const std::uint64_t walk = ++clock_.walks;
  origin.mark = walk;
  std::vector<Slot *> pending;
  const auto reach = [&](Slot &slot) {
    if (slot.mark == walk)
      return;
    slot.mark = walk;
    found.push_back(&slot);
    pending.push_back(&slot);
  };
  const auto expand = [&](const Slot &from) {
    for (const Endpoint &destination : from.destinations)
      reach(destination.node->slot(destination.slot));
    Node &owner = *from.owner;
    for (int affected : owner.type_.affects[owner.indexOf(from)])
      reach(owner.slot(affected));
  };
  expand(origin);
  while (!pending.empty()) {
    const Slot *next = pending.back();
    pending.pop_back();
    expand(*next);
  }
}

namespace internal {

__attribute__((noinline)) MDataHandle pulledInput(Node &node, Slot &slot,
                                                  const Attribute &attribute, MStatus *status) {
  if (slot.source.node != nullptr)
    node.pullConnected(slot, attribute, status);
  else
    node.evaluate(attribute, status);
  return MDataHandle(&node, &attribute);
}

} // namespace internal

} // namespace host
