// SPDX-License-Identifier: Apache-2.0
#include <maya/MPxNode.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

/// The vtable byte offset behind a pointer to a virtual member function (Itanium C++ ABI, used
/// by GCC and Clang on Linux and by MinGW: the pointer field holds 1 + offset).
template <typename Member> std::ptrdiff_t vtableOffset(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer layout");
  std::ptrdiff_t fields[2];
  std::memcpy(fields, &member, sizeof fields);
  EXPECT_EQ(fields[0] & 1, 1) << "not a virtual function";
  return fields[0] - 1;
}

} // namespace

TEST(MPxNode, VirtualOperationsKeepTheHostsSlotOrder) {
  // Slots 0 and 1 hold the destructor (complete and deleting); the rest follow in order.
  const std::ptrdiff_t slots[] = {
      vtableOffset(&MPxNode::postConstructor),
      vtableOffset(&MPxNode::compute),
      vtableOffset(&MPxNode::getInternalValue),
      vtableOffset(&MPxNode::setInternalValue),
      vtableOffset(&MPxNode::copyInternalData),
      vtableOffset(&MPxNode::legalConnection),
      vtableOffset(&MPxNode::legalDisconnection),
      vtableOffset(&MPxNode::connectionMade),
      vtableOffset(&MPxNode::connectionBroken),
      vtableOffset(&MPxNode::shouldSave),
      vtableOffset(&MPxNode::type),
      vtableOffset(&MPxNode::isAbstractClass),
  };
  for (std::size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i)
    EXPECT_EQ(slots[i], static_cast<std::ptrdiff_t>((i + 2) * sizeof(void *))) << "operation " << i;
}

TEST(MPxNode, DefaultsAnswerAsAPlainDependencyNode) {
  MPxNode node;
  EXPECT_EQ(node.type(), MPxNode::kDependNode);
  EXPECT_FALSE(node.isAbstractClass());
  EXPECT_TRUE(node.thisMObject().isNull()) << "a node the host did not make has no object";
}
