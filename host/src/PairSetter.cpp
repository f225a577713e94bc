// SPDX-License-Identifier: Apache-2.0
#include <host/Attribute.h>
#include <host/Graph.h>
#include <host/PairSetter.h>

namespace host {

MStatus PairSetter::checkedSet(float a, float b) {
  const MStatus status = plug_.setFloat2(a, b);
  if (!status) {
    slot_ = nullptr;
    return status;
  }
  // Settable now; only a change of connections (a source into the slot) or of the attribute's
  // writability can make it refuse, and set looks at both. Its kind and parent never change.
  Node &node = *plug_.node();
  attribute_ = plug_.attribute();
  slot_ = &node.slot(attribute_->slot);
  clock_ = &node.graph().clock();
  checkedTopology_ = clock_->topology;
  return status;
}

} // namespace host
