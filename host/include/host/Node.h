// SPDX-License-Identifier: Apache-2.0
#pragma once

// A node instance in the stand-in host's graph: its type, its name, its slots and its user-defined
// node object.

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
class Node;
class NodeType;

/// One end of a connection: a node and a data-block slot on it.
struct Endpoint {
  class Node *node = nullptr;
  int slot = -1;
};

/// The graph's counters that the per-sample path reads, kept together.
struct GraphClock {
  /// Changes whenever connections are made or broken.
  std::uint64_t topology = 1;
  /// Counts the slots of the graph that went from dirty to clean.
  std::uint64_t cleanings = 0;
  /// The slot cleaned last. Read only for a slot walked since connections last changed (as
  /// deleting a node does), so never after its node is gone.
  struct Slot *lastCleaned = nullptr;
  /// Counts the walks over slots: each walk's number marks the slots it reaches.
  std::uint64_t walks = 0;
  /// `walks` when connections last changed: a slot's list of what is downstream of it is current
  /// when it was walked after that.
  std::uint64_t topologyWalk = 0;
  /// Nested evaluations now running (a pull inside a compute inside a pull ...).
  int depth = 0;

  void topologyChanged() {
    ++topology;
    topologyWalk = walks;
  }
};

/// One attribute's place in a node's data block. Its value is its first member, so a data handle
/// that points at the slot points at the value. (128 bytes on 64-bit targets: an index into a
/// node's slots is a shift.)
struct Slot {
  Value value;
  bool dirty = false;
  bool evaluating = false;
  /// Whether anything affects the slot (so a dirty value is computed on demand).
  bool computed = false;
  /// The ValueKind of the attribute, for copying just that part of the value.
  std::uint8_t kind = 0;
  Node *owner = nullptr;
  std::uint64_t mark = 0; ///< last graph walk that reached this slot
  Endpoint source;        ///< the connection into this slot, if any
  std::vector<Endpoint> destinations;
  /// Every slot that a write into this one dirties (never this one), as of the walk
  /// `downstreamWalk`; rebuilt when connections changed since. Slots never move: a node's data
  /// block keeps its size, and deleting a node changes the topology.
  std::vector<Slot *> downstream;
  /// The last walk that dirtied `downstream` (each slot of it then carries this mark).
  std::uint64_t downstreamWalk = 0;
  /// The graph's count of cleanings when this slot last made all of its downstream dirty: while
  /// it is unchanged, everything downstream is still dirty and a write need not walk it again.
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
  /// plug of `requested` if the slot is dirty and computed. Reports a failed compute or pull, and
  /// refuses (kFailure, with a line in the status log) an evaluation nested deeper than
  /// Graph::kMaxEvaluationDepth.
  Value &evaluate(const Attribute &requested, MStatus *status) {
    Slot &s = slots_[static_cast<std::size_t>(requested.slot)];
    if (!s.dirty || s.evaluating) {
      if (status != nullptr)
        *status = MStatus::kSuccess;
      return s.value;
    }
    return evaluateDirty(s, requested, status);
  }
  /// evaluate for a slot that is dirty, not being evaluated and connected: when its source is a
  /// computed value of its node, the source is computed and copied in one step; otherwise, and
  /// near the nesting limit, as evaluate does. The nesting counts as two levels either way.
  /// Defined inline in Node.cpp, into its one caller there (the data block's pull of an input).
  Value &pullConnected(Slot &slot, const Attribute &requested, MStatus *status);
  /// After a write into a slot: marks everything that depends on it dirty, never the slot itself.
  void propagateDirty(int slotIndex) {
    propagateDirty(slots_[static_cast<std::size_t>(slotIndex)]);
  }
  void propagateDirty(Slot &origin) {
    if (origin.downstreamWalk > clock_.topologyWalk) {
      // Nothing was cleaned since this slot last dirtied its downstream: it is all still dirty.
      if (origin.downstreamDirtiedAt == clock_.cleanings)
        return;
      // One slot was: if that walk reached it, it is the only one downstream to dirty again.
      if (origin.downstreamDirtiedAt + 1 == clock_.cleanings &&
          clock_.lastCleaned->mark == origin.downstreamWalk) {
        clock_.lastCleaned->dirty = true;
        origin.downstreamDirtiedAt = clock_.cleanings;
        return;
      }
    }
    dirtyDownstream(origin);
  }
  /// Marks a slot's value as up to date.
  void markClean(int slotIndex) { markClean(slots_[static_cast<std::size_t>(slotIndex)]); }
  void markClean(Slot &slot) {
    if (slot.dirty) {
      slot.dirty = false;
      ++clock_.cleanings;
      clock_.lastCleaned = &slot;
    }
  }

private:
  std::size_t indexOf(const Slot &slot) const {
    return static_cast<std::size_t>(&slot - slots_.data());
  }
  Value &evaluateDirty(Slot &slot, const Attribute &requested, MStatus *status);
  Value &pull(Slot &slot, MStatus *status);
  Value &pullStale(Slot &slot, Slot &from, const Attribute &requested, MStatus *status);
  MStatus compute(const Attribute &requested);
  Value &refuseTooDeep(Slot &slot, const Attribute &requested, MStatus *status);
  void dirtyDownstream(Slot &origin);
  void rebuildDownstream(Slot &origin);

  Graph &graph_;
  GraphClock &clock_;
  NodeType &type_;
  MPxNode *userNode_;
  std::string name_;
  std::vector<Slot> slots_;
};

} // namespace host
