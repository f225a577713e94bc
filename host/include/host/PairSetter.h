// SPDX-License-Identifier: Apache-2.0
#pragma once

// Setting one pair plug sample after sample, as a renderer sets its render source.

#include <host/Node.h>
#include <host/Plug.h>
#include <maya/MStatus.h>

#include <cstdint>

namespace host {

/// Sets one plug's pair many times: Plug::setFloat2 with its checks made once, and again after
/// the graph's connections change or while the attribute is not writable. Every set has the
/// result and the status that Plug::setFloat2 would have.
class OPENMAYA_EXPORT PairSetter {
public:
  PairSetter() = default;
  explicit PairSetter(const Plug &plug) : plug_(plug) {}

  const Plug &plug() const { return plug_; }

  /// Plug::setFloat2(a, b).
  MStatus set(float a, float b) {
    if (slot_ == nullptr || checkedTopology_ != clock_->topology || !attribute_->writable)
      return checkedSet(a, b);
    slot_->value.pair[0] = a;
    slot_->value.pair[1] = b;
    Node &node = *plug_.node();
    node.markClean(*slot_);
    node.propagateDirty(*slot_);
    return MStatus::kSuccess;
  }

private:
  /// Sets through Plug::setFloat2, and keeps what its checks found when they pass.
  MStatus checkedSet(float a, float b);

  Plug plug_;
  Slot *slot_ = nullptr; ///< the plug's slot, checked settable at `checkedTopology_`
  const Attribute *attribute_ = nullptr;
  const GraphClock *clock_ = nullptr;
  std::uint64_t checkedTopology_ = 0;
};

} // namespace host
