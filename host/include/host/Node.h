#pragma once

#include <host/Attribute.h>
#include <host/Plug.h>
#include <host/Value.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MPxNode;

namespace host {

class Attribute;
class Graph;
class NodeType;

/// One end of a connection: a node and a data-block slot on it.
struct Endpoint {
  class Node *node = nullptr;
  int slot = -1;
};

/// One attribute's place in a node's data block.
struct Slot {
  Value value;
  bool dirty = false;
  bool evaluating = false;
  std::uint64_t mark = 0; ///< last graph walk that reached this slot
  Endpoint source;        ///< the connection into this slot, if any
  std::vector<Endpoint> destinations;
  /// Every slot that a write into this one dirties (never this one), for the graph's topology
  /// `downstreamTopology`; rebuilt when connections change. Slots never move: a node's data block
  /// keeps its size, and deleting a node changes the topology.
  std::vector<Slot *> downstream;
  std::uint64_t downstreamTopology = 0;
  /// The graph's count of cleanings when this slot last dirtied its downstream: while it is
  /// unchanged, everything downstream is still dirty and a write need not walk it again.
  std::uint64_t downstreamDirtiedAt = 0;
};

/// A node instance: the user's MPxNode, and its data block, one slot per top-level attribute.
/// Made and owned by a Graph.
class OPENMAYA_EXPORT Node {
public:
  static constexpr int kObjectKind = 2;

  Node(Graph &graph, NodeType &type, MPxNode *userNode, std::string name);
  ~Node();
  Node(const Node &) = delete;
  Node &operator=(const Node &) = delete;

  const std::string &name() const { return name_; }
  /// Renames the node. Its graph does not check names: whoever names nodes keeps them unique.
  void setName(std::string name) { name_ = std::move(name); }
  NodeType &type() const { return type_; }
  Graph &graph() const { return graph_; }
  MPxNode *userNode() const { return userNode_; }
  MObject object() const { return MObject(const_cast<Node *>(this), kObjectKind); }
  static Node *fromObject(const MObject &object) {
    return object.hostKind() == kObjectKind ? static_cast<Node *>(object.hostData()) : nullptr;
  }

  /// The plug of the attribute with this long or short name (children too); null if none.
  Plug plug(std::string_view attributeName);
  /// Whether the attribute belongs to this node's type.
  bool has(const Attribute &attribute) const { return attribute.type == &type_; }

  Slot &slot(int index) { return slots_[static_cast<std::size_t>(index)]; }
  const Slot &slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }

  /// Brings the attribute's value up to date: pulls a connected source, or calls compute with the
  /// plug of `requested` if the slot is dirty and computed. Reports a failed compute or pull.
  Value &evaluate(const Attribute &requested, MStatus *status) {
    Slot &s = slots_[static_cast<std::size_t>(requested.slot)];
    if (!s.dirty || s.evaluating) {
      if (status != nullptr)
        *status = MStatus::kSuccess;
      return s.value;
    }
    return evaluateDirty(requested, status);
  }
  /// After a write into a slot: marks everything that depends on it dirty, never the slot itself.
  void propagateDirty(int slotIndex);
  /// Marks a slot's value as up to date.
  void markClean(int slotIndex);

private:
  Value &evaluateDirty(const Attribute &requested, MStatus *status);
  void rebuildDownstream(int slotIndex);
  void collectDownstream(int slotIndex, std::uint64_t walk, std::vector<Slot *> &into);
  void markClean(Slot &slot);

  Graph &graph_;
  NodeType &type_;
  MPxNode *userNode_;
  std::string name_;
  std::vector<Slot> slots_;
};

} // namespace host
