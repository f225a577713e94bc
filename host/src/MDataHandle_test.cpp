// SPDX-License-Identifier: Apache-2.0
#include <host/FaultInjection.h>
#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>
#include <maya/MDataBlock.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MPlug.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

/// Test node with an attribute of every shape a data block holds: "flag" (boolean), "amount"
/// (float), "pair" (two floats, children "pairU" and "pairV") and "tint" (a colour, children
/// "tintR", "tintG" and "tintB"). It computes nothing.
class ShapesNode : public MPxNode {
public:
  static void *creator() { return new ShapesNode(); }
  // Only the four top-level attributes are added. The children come with their parents: u and v
  // are handed to create, while createColor makes its own.
  static MStatus initialize() {
    MFnNumericAttribute numeric;
    aFlag = numeric.create("flag", "fl", MFnNumericData::kBoolean, 0.0);
    aAmount = numeric.create("amount", "am", MFnNumericData::kFloat, 0.0);
    MObject u = numeric.create("pairU", "pu", MFnNumericData::kFloat, 0.0);
    MObject v = numeric.create("pairV", "pv", MFnNumericData::kFloat, 0.0);
    // The null third child makes this a pair and not a triple.
    aPair = numeric.create("pair", "pr", u, v, MObject::kNullObj);
    aTint = numeric.createColor("tint", "tn");
    for (const MObject *attribute : {&aFlag, &aAmount, &aPair, &aTint})
      if (MStatus status = addAttribute(*attribute); !status)
        return status;
    return MStatus::kSuccess;
  }
  static inline MObject aFlag;
  static inline MObject aAmount;
  static inline MObject aPair;
  static inline MObject aTint;
};

// Gives every test a node whose numeric components all differ, so that a read at a wrong offset
// shows up as a wrong number. The values are exact in binary, so EXPECT_EQ on floats holds.
class MDataHandleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The type outlives the fixture, so only the first test in a process registers it.
    if (host::findNodeType("shapes") == nullptr) {
      host::NodeTypeDescription description;
      description.name = "shapes";
      description.id = MTypeId(0x7F010);
      description.creator = &ShapesNode::creator;
      description.initialize = &ShapesNode::initialize;
      ASSERT_TRUE(host::registerNodeType(description));
    }
    node = graph.createNode("shapes");
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->plug("flag").setBool(true));
    ASSERT_TRUE(node->plug("amount").setFloat(0.25f));
    ASSERT_TRUE(node->plug("pair").setFloat2(0.5f, 0.75f));
    ASSERT_TRUE(node->plug("tint").setColor(MFloatVector(0.125f, 0.375f, 0.625f)));
  }
  MObject attribute(const char *name) { return node->plug(name).attribute()->object(); }

  host::Graph graph;
  host::Node *node = nullptr;
};

/// An attribute by name and what asFloat and asBool of a handle on it read.
struct ShapeCase {
  // A top-level or child name, looked up through the fixture's node.
  const char *attribute;
  // For a compound this is its first component: 0.5 for "pair" and the red 0.125 for "tint".
  float asFloat;
  bool asBool;
};

// A boolean has no float to read, so "flag" gives 1.0 for true. A child reads its part of the
// parent's value: "pairV" is pair[1], at byte 8 + 4 = 12 of the Value, hence 0.75.
const ShapeCase kShapes[] = {
    {"flag", 1.0f, true},    {"amount", 0.25f, true}, {"pair", 0.5f, true},
    {"pairU", 0.5f, true},   {"pairV", 0.75f, true},  {"tint", 0.125f, true},
    {"tintR", 0.125f, true}, {"tintG", 0.375f, true}, {"tintB", 0.625f, true},
};

// The inline readers go by the shape in the low bits of the handle's attribute pointer, the static
// ones by the attribute's floatOffset. The test holds the two to the same answers for handles from
// both inputValue and outputValue.
TEST_F(MDataHandleTest, InlineReadsAgreeWithTheOutOfLineReadsForEveryShape) {
  MDataBlock block(node);
  for (const ShapeCase &shape : kShapes) {
    SCOPED_TRACE(shape.attribute);
    for (bool input : {true, false}) {
      // Starts as a failure, so that a call which leaves the status unwritten is caught.
      MStatus status = MStatus::kFailure;
      MDataHandle handle = input ? block.inputValue(attribute(shape.attribute), &status)
                                 : block.outputValue(attribute(shape.attribute), &status);
      ASSERT_TRUE(status);
      EXPECT_EQ(handle.asFloat(), shape.asFloat);
      EXPECT_EQ(MDataHandle::readFloat(handle), shape.asFloat);
      EXPECT_EQ(handle.asBool(), shape.asBool);
      EXPECT_EQ(MDataHandle::readBool(handle), shape.asBool);
      // Every shape gives the slot's pair and colour in place (a child's are its parent's).
      EXPECT_EQ(&handle.asFloat2(), &MDataHandle::readFloat2(handle));
      // Compares addresses and not values: both readers must return the slot's own storage, or
      // writes through the reference would be lost.
      EXPECT_EQ(&handle.asFloatVector(), &MDataHandle::readFloatVector(handle));
      // A child's handle shares its parent's slot but must still name the child. The lookup also
      // has to strip the shape bits from the pointer.
      EXPECT_EQ(handle.attribute(), attribute(shape.attribute));
    }
  }
  // Equal addresses don't show that the storage holds the right numbers, so the values are checked
  // here.
  MDataHandle pair = block.inputValue(ShapesNode::aPair);
  EXPECT_EQ(pair.asFloat2()[0], 0.5f);
  EXPECT_EQ(pair.asFloat2()[1], 0.75f);
  MDataHandle tint = block.inputValue(ShapesNode::aTint);
  EXPECT_EQ(tint.asFloatVector(), MFloatVector(0.125f, 0.375f, 0.625f));
}

// Every entry in kShapes reads as true, so a reader that returned a constant true would pass
// there; this test covers the other answer.
TEST_F(MDataHandleTest, AFalseOrZeroValueReadsSoInlineAndOutOfLine) {
  ASSERT_TRUE(node->plug("flag").setBool(false));
  ASSERT_TRUE(node->plug("amount").setFloat(0.0f));
  MDataBlock block(node);
  for (const MObject *attribute : {&ShapesNode::aFlag, &ShapesNode::aAmount}) {
    MDataHandle handle = block.inputValue(*attribute);
    EXPECT_FALSE(handle.asBool());
    EXPECT_FALSE(MDataHandle::readBool(handle));
    EXPECT_EQ(handle.asFloat(), 0.0f);
    EXPECT_EQ(MDataHandle::readFloat(handle), 0.0f);
  }
}

// asFloat2 and asFloatVector return references into the slot, so an assignment changes the stored
// value directly. Unlike set, it does not call propagateDirty.
TEST_F(MDataHandleTest, WritesThroughTheInlineReadersLandInTheSlotAndReadBack) {
  MDataBlock block(node);
  MDataHandle pair = block.outputValue(ShapesNode::aPair);
  // Changes the second component from 0.75 to 0.875, which "pairV" must then read, as a child has
  // no storage of its own.
  pair.asFloat2()[1] = 0.875f;
  MDataHandle tint = block.outputValue(ShapesNode::aTint);
  tint.asFloatVector().z = 0.5f;
  EXPECT_EQ(node->plug("pair").storedFloat2()[1], 0.875f);
  EXPECT_EQ(node->plug("tint").storedColor().z, 0.5f);
  EXPECT_EQ(block.inputValue(attribute("pairV")).asFloat(), 0.875f);
  EXPECT_EQ(block.inputValue(attribute("tintB")).asFloat(), 0.5f);
}

// Gathers seven null handles: two constructed, four from faulted accesses and one from a null
// object. All must read alike, whichever way they became null.
TEST_F(MDataHandleTest, NullHandlesReadZerosInlineAsOutOfLine) {
  MDataBlock block(node);
  std::vector<MDataHandle> handles{MDataHandle(), MDataHandle(nullptr, nullptr)};
  {
    // A refused access gives a null handle, whatever the attribute's shape.
    host::FaultScope fault({host::HostCall::InputValue, "", 0, true});
    // One attribute of each top-level shape, since a refused handle must not keep the shape of
    // what was asked for.
    for (const MObject *attribute :
         {&ShapesNode::aFlag, &ShapesNode::aAmount, &ShapesNode::aPair, &ShapesNode::aTint}) {
      MStatus status;
      handles.push_back(block.inputValue(*attribute, &status));
      EXPECT_EQ(status, MStatus::kFailure);
    }
  }
  MStatus status;
  // The fault's scope has ended, so this refusal comes from resolve and has a different status.
  handles.push_back(block.inputValue(MObject::kNullObj, &status));
  EXPECT_EQ(status, MStatus::kInvalidParameter);
  for (MDataHandle &handle : handles) {
    ASSERT_TRUE(handle.isNull());
    EXPECT_FALSE(handle.asBool());
    EXPECT_EQ(handle.asFloat(), 0.0f);
    // Null handles on one thread share the same thread_local storage, so the addresses agree here
    // too.
    EXPECT_EQ(&handle.asFloat2(), &MDataHandle::readFloat2(handle));
    EXPECT_EQ(&handle.asFloatVector(), &MDataHandle::readFloatVector(handle));
    // Holds only while nothing on this thread has written through a null handle, because such a
    // write stays in the shared storage.
    EXPECT_EQ(handle.asFloatVector(), MFloatVector());
    EXPECT_TRUE(handle.attribute().isNull());
  }
}

// Covers a plug against its own attribute, its parent, its child, another attribute, a node's
// object and a null object.
TEST_F(MDataHandleTest, APlugComparesEqualToItsOwnAttributeOnly) {
  const MPlug pair = node->plug("pair").toMPlug();
  const MPlug pairU = node->plug("pairU").toMPlug();
  struct Case {
    // A reference, so pair and pairU must outlive the table.
    const MPlug &plug;
    MObject object;
    bool equal;
  } cases[] = {
      {pair, ShapesNode::aPair, true},   {pair, ShapesNode::aTint, false},
      {pair, attribute("pairU"), false}, {pairU, attribute("pairU"), true},
      {pairU, ShapesNode::aPair, false}, {pair, node->object(), false},
      {pair, MObject::kNullObj, false},
  };
  for (const Case &c : cases) {
    // Both operators are tested because each is a function of its own that modules can import.
    EXPECT_EQ(c.plug == c.object, c.equal);
    EXPECT_EQ(c.plug != c.object, !c.equal);
  }
  EXPECT_TRUE(pairU.parent() == ShapesNode::aPair);
  const MPlug null;
  // Both sides are null here, yet they must compare unequal.
  EXPECT_FALSE(null == MObject::kNullObj) << "a null plug is no attribute's";
  EXPECT_TRUE(null != MObject::kNullObj);
  EXPECT_FALSE(null == ShapesNode::aPair);
}

/// The address of a function the host library exports by that (GNU-mangled) name, as a module
/// built against the headers of the time imports it; null if it exports none.
void *exportedAddress(const char *name) {
#if defined(_WIN32)
  // Finds the library only if it is already loaded and takes no reference to it; otherwise the
  // result is null.
  HMODULE library = GetModuleHandleA("OpenMaya.dll");
  return library ? reinterpret_cast<void *>(GetProcAddress(library, name)) : nullptr;
#else
  // RTLD_DEFAULT searches the libraries already loaded in the global scope, so no handle is
  // needed.
  return dlsym(RTLD_DEFAULT, name);
#endif
}

/// The readers and comparisons that are inline now, and were out of line before.
const char *const kFormerlyOutOfLine[] = {
    "_ZNK11MDataHandle6asBoolEv",  "_ZNK11MDataHandle7asFloatEv",
    "_ZN11MDataHandle8asFloat2Ev", "_ZN11MDataHandle13asFloatVectorEv",
    "_ZNK5MPlugeqERK7MObject",     "_ZNK5MPlugneERK7MObject",
};

// An inline function is not necessarily emitted in the library. The pointers marked used in
// MDataHandle.cpp and MPlug.cpp force that, and this test fails if one is dropped.
TEST_F(MDataHandleTest, TheLibraryStillExportsTheAccessorsThatModulesBuiltEarlierImport) {
  for (const char *name : kFormerlyOutOfLine)
    EXPECT_NE(exportedAddress(name), nullptr) << name;
}

#if !defined(_WIN32)
/// An exported function by its name, as a function taking `this` as its first argument (the
/// x86-64 System V convention for members).
template <typename Function> Function exported(const char *name) {
  void *address = exportedAddress(name);
  Function function = nullptr;
  // Copies the bits because standard C++ does not guarantee a cast from an object pointer to a
  // function pointer. A missing export leaves function null for the caller to check.
  if (address != nullptr)
    std::memcpy(&function, &address, sizeof function);
  return function;
}

// Calls the library's own copies by address, so that the compiler can't put the inline versions in
// their place. A returned reference arrives as a pointer, hence the pointer results in the types
// below.
TEST_F(MDataHandleTest, TheExportedAccessorsReadAsTheInlineOnes) {
  using BoolReader = bool (*)(const MDataHandle *);
  using FloatReader = float (*)(const MDataHandle *);
  using PairReader = float *(*)(MDataHandle *);
  using VectorReader = MFloatVector *(*)(MDataHandle *);
  using Comparison = bool (*)(const MPlug *, const MObject *);
  // The indices follow the order of kFormerlyOutOfLine. Reordering that table would call a
  // function through the wrong signature.
  const auto asBool = exported<BoolReader>(kFormerlyOutOfLine[0]);
  const auto asFloat = exported<FloatReader>(kFormerlyOutOfLine[1]);
  const auto asFloat2 = exported<PairReader>(kFormerlyOutOfLine[2]);
  const auto asFloatVector = exported<VectorReader>(kFormerlyOutOfLine[3]);
  const auto equal = exported<Comparison>(kFormerlyOutOfLine[4]);
  const auto notEqual = exported<Comparison>(kFormerlyOutOfLine[5]);
  // Stops the test before a null function pointer could be called.
  ASSERT_NE(asBool, nullptr);
  ASSERT_NE(asFloat, nullptr);
  ASSERT_NE(asFloat2, nullptr);
  ASSERT_NE(asFloatVector, nullptr);
  ASSERT_NE(equal, nullptr);
  ASSERT_NE(notEqual, nullptr);

  MDataBlock block(node);
  for (const ShapeCase &shape : kShapes) {
    SCOPED_TRACE(shape.attribute);
    MDataHandle handle = block.inputValue(attribute(shape.attribute));
    EXPECT_EQ(asFloat(&handle), shape.asFloat);
    EXPECT_EQ(asBool(&handle), shape.asBool);
    // Here the address of the pair is compared, as the array decays to a pointer to its first
    // float.
    EXPECT_EQ(asFloat2(&handle), handle.asFloat2());
    EXPECT_EQ(asFloatVector(&handle), &handle.asFloatVector());
  }
  const MPlug pair = node->plug("pair").toMPlug();
  const MObject tint = ShapesNode::aTint;
  EXPECT_TRUE(equal(&pair, &ShapesNode::aPair));
  EXPECT_FALSE(equal(&pair, &tint));
  EXPECT_TRUE(notEqual(&pair, &tint));
}
#endif

} // namespace
