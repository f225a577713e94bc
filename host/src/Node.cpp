#include <host/Graph.h>
#include <host/Node.h>
#include <host/NodeType.h>
#include <maya/MDataBlock.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>

namespace host {

Node::Node(Graph &graph, NodeType &type, MPxNode *userNode, std::string name)
    : graph_(graph), type_(type), userNode_(userNode), name_(std::move(name)),
      slots_(type.attributes.size()) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slots_[i].value = type.attributes[i]->defaultValue;
    slots_[i].dirty = type.computed[i] != 0;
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

Value &Node::evaluateDirty(const Attribute &requested, MStatus *status) {
  Slot &slot = slots_[static_cast<std::size_t>(requested.slot)];
  MStatus result;
  {
    slot.evaluating = true;
    if (slot.source.node != nullptr) {
      Node &source = *slot.source.node;
      const Attribute &sourceAttribute =
          *source.type_.attributes[static_cast<std::size_t>(slot.source.slot)];
      slot.value = source.evaluate(sourceAttribute, &result);
      if (result)
        markClean(slot);
    } else if (type_.computed[static_cast<std::size_t>(requested.slot)] != 0) {
      MPlug plug(object(), requested.object());
      MDataBlock block(this);
      result = userNode_->compute(plug, block);
      // A node that does not compute the plug leaves the stored value standing, now clean.
      if (result == MStatus::kUnknownParameter) {
        markClean(slot);
        result = MStatus::kSuccess;
      }
    } else {
      markClean(slot);
    }
    slot.evaluating = false;
  }
  if (status != nullptr)
    *status = result;
  return slot.value;
}

void Node::propagateDirty(int slotIndex) {
  Slot &origin = slots_[static_cast<std::size_t>(slotIndex)];
  if (origin.downstreamTopology != graph_.topology())
    rebuildDownstream(slotIndex);
  else if (origin.downstreamDirtiedAt == graph_.cleanings())
    return;
  for (Slot *slot : origin.downstream)
    slot->dirty = true;
  origin.downstreamDirtiedAt = graph_.cleanings();
}

void Node::markClean(int slotIndex) { markClean(slots_[static_cast<std::size_t>(slotIndex)]); }

void Node::markClean(Slot &slot) {
  if (slot.dirty) {
    slot.dirty = false;
    graph_.noteCleaned();
  }
}

void Node::rebuildDownstream(int slotIndex) {
  Slot &origin = slots_[static_cast<std::size_t>(slotIndex)];
  origin.downstream.clear();
  const std::uint64_t walk = graph_.nextWalk();
  origin.mark = walk;
  for (const Endpoint &destination : origin.destinations)
    destination.node->collectDownstream(destination.slot, walk, origin.downstream);
  for (int affected : type_.affects[static_cast<std::size_t>(slotIndex)])
    collectDownstream(affected, walk, origin.downstream);
  origin.downstreamTopology = graph_.topology();
}

void Node::collectDownstream(int slotIndex, std::uint64_t walk, std::vector<Slot *> &into) {
  Slot &slot = slots_[static_cast<std::size_t>(slotIndex)];
  if (slot.mark == walk)
    return;
  slot.mark = walk;
  into.push_back(&slot);
  for (const Endpoint &destination : slot.destinations)
    destination.node->collectDownstream(destination.slot, walk, into);
  for (int affected : type_.affects[static_cast<std::size_t>(slotIndex)])
    collectDownstream(affected, walk, into);
}

} // namespace host
