// SPDX-License-Identifier: Apache-2.0
// OpenMaya.dll of the minimal native-ABI host: attribute records, node types registered by
// MFnPlugin, node instances with a fixed-size data block, as host/include/maya declares them and
// as far as a module of one utility node uses them. No dependency graph: compute reads the values
// the driver stored; each pull is logged with the render-source values it would have seen.
#include "NativeHost.h"
#include "crt.h"

#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MPlug.h>

namespace {

// Fills fixed static tables with the attributes, types and plug-ins a module describes through the
// MFn classes, then runs nodes from those records. registerNode reserves a type entry and points
// initialising at it while the module's own function runs, which is how the static addAttribute
// and attributeAffects know their target. addAttribute gives each attribute a slot, an index into
// a node's values array. nh_create_node fills that array with defaults before calling the creator,
// and data handles pair a node with an attribute to reach values[slot]. The tables are shared by
// all callers without locking.
const int kMaxAttributes = 64;
const int kMaxTypes = 8;
const int kMaxPlugins = 4;

// Records are handed out by address, and attributeCount only grows, so a pointer to one stays good
// while the library is loaded. Deregistering a type does not give its attributes back.
NhAttribute attributes[kMaxAttributes];
int attributeCount = 0;
NhType types[kMaxTypes];
NhPlugin plugins[kMaxPlugins];
int pluginCount = 0;
// Non-null only while registerNode runs a module's initialise function; adding attributes or
// dependencies at other times is refused.
NhType *initialising = 0;
int liveNodes = 0;
const char *lastBaseCall = "";

// Callers that return an MObject or a handle ignore the returned status and use only the write
// through the optional pointer.
MStatus fail(MStatus *status, MStatus::MStatusCode code) {
  if (status)
    *status = code;
  return MStatus(code);
}

void succeed(MStatus *status) {
  if (status)
    *status = MStatus::kSuccess;
}

// Refuses text that does not fit instead of truncating it, leaving the target untouched. The
// length must be below the size, to leave room for the terminator: a 16-byte buffer takes at most
// 15 characters.
bool copyText(char *to, unsigned int size, const char *text) {
  const size_t length = strlen(text);
  if (length >= size)
    return false;
  memcpy(to, text, length + 1u);
  return true;
}

// The kind tag is checked before the cast, as an MObject carries an untyped pointer. The result is
// also null for an attribute object with null data, which is what a failed create leaves in
// object_.
NhAttribute *attributeOf(const MObject &object) {
  return object.hostKind() == kNhAttributeKind ? static_cast<NhAttribute *>(object.hostData()) : 0;
}

NhNode *nodeOf(void *data) { return static_cast<NhNode *>(data); }

/// Whether the attribute, or the compound it belongs to, was added to the type.
bool belongsTo(const NhType *type, const NhAttribute *attribute) {
  // One step up is enough: the compound create refuses children that are compounds themselves, so
  // nesting is never deeper.
  const NhAttribute *top = attribute->parent ? attribute->parent : attribute;
  for (int i = 0; i < type->attributeCount; ++i)
    if (type->attributes[i] == top)
      return true;
  return false;
}

int valueCount(const NhAttribute *attribute) {
  return attribute->childCount ? attribute->childCount : 1;
}

// The next table entry is written in place but claimed only once both names have fitted, so a
// failed call uses up no entry and the next one overwrites it.
NhAttribute *newAttribute(const MString &name, const MString &shortName, int numericType,
                          double defaultValue, MStatus *status) {
  if (attributeCount == kMaxAttributes) {
    fail(status, MStatus::kInsufficientMemory);
    return 0;
  }
  NhAttribute &a = attributes[attributeCount];
  if (name.length() == 0 || !copyText(a.name, sizeof a.name, name.asChar()) ||
      !copyText(a.shortName, sizeof a.shortName, shortName.asChar())) {
    fail(status, MStatus::kInvalidParameter);
    return 0;
  }
  ++attributeCount;
  a.numericType = numericType;
  a.defaultValue = defaultValue;
  a.childCount = 0;
  a.parent = 0;
  // A negative slot means the attribute is not yet part of a type; the compound create and
  // addAttribute both rely on this.
  a.slot = -1;
  a.readable = a.writable = a.storable = true;
  a.hidden = a.renderSource = a.usedAsColor = false;
  succeed(status);
  return &a;
}

// The pointer to member lets one function serve all the flag setters, with the same check for an
// object that holds no attribute.
MStatus setFlag(const MObject &object, bool NhAttribute::*flag, bool state) {
  NhAttribute *a = attributeOf(object);
  if (!a)
    return MStatus(MStatus::kInvalidParameter);
  a->*flag = state;
  return MStatus(MStatus::kSuccess);
}

MDataHandle access(void *hostNode, const MObject &attribute, MStatus *status, bool pull) {
  NhNode *node = nodeOf(hostNode);
  const NhAttribute *a = attributeOf(attribute);
  if (!node || !a || !belongsTo(node->type, a)) {
    fail(status, MStatus::kInvalidParameter);
    return MDataHandle();
  }
  // A full log does not fail the read: the handle is still returned and the pull is just not
  // recorded. The driver sets pullCount back to zero before each sample.
  if (pull && node->pullCount < kNhMaxPulls) {
    NhPull &p = node->pulls[node->pullCount++];
    p.attribute = a;
    for (int i = 0; i < kNhMaxChildren; ++i)
      p.renderSource[i] = 0.0f;
    // Copies the values of the first render-source attribute as they stand now, so a node that
    // changes its UVs for the length of one pull can be observed. With a two-child source in slot
    // 9, values 9 and 10 go to renderSource[0] and [1], and [2] stays 0.
    for (int i = 0; i < node->type->attributeCount; ++i) {
      const NhAttribute *source = node->type->attributes[i];
      if (source->renderSource) {
        for (int c = 0; c < valueCount(source) && c < kNhMaxChildren; ++c)
          p.renderSource[c] = node->values[source->slot + c];
        break;
      }
    }
  }
  succeed(status);
  return MDataHandle(node, a);
}

// Gives reads through an empty handle something to refer to; it is zeroed again on each such read.
float scratch[kNhMaxChildren];

} // namespace

// --- the host's own side --------------------------------------------------------------------

NhPlugin *nh_new_plugin() {
  if (pluginCount == kMaxPlugins)
    return 0;
  NhPlugin &p = plugins[pluginCount++];
  // An empty vendor marks the record as not yet filled in, which the MFnPlugin constructor tests.
  p.vendor[0] = p.version[0] = '\0';
  p.typeCount = 0;
  return &p;
}

const NhType *nh_find_type(const char *name) {
  for (int i = 0; i < kMaxTypes; ++i)
    if (types[i].used && strcmp(types[i].name, name) == 0)
      return &types[i];
  return 0;
}

int nh_type_count() {
  int count = 0;
  for (int i = 0; i < kMaxTypes; ++i)
    count += types[i].used ? 1 : 0;
  return count;
}

// Searches compounds' children as well as top-level attributes, so a child such as "outColorG" can
// be found by name.
const NhAttribute *nh_attribute(const NhType *type, const char *name) {
  for (int i = 0; i < type->attributeCount; ++i) {
    const NhAttribute *a = type->attributes[i];
    if (strcmp(a->name, name) == 0)
      return a;
    for (int c = 0; c < a->childCount; ++c)
      if (strcmp(a->children[c]->name, name) == 0)
        return a->children[c];
  }
  return 0;
}

NhNode *nh_create_node(const NhType *type) {
  // malloc runs no constructor, so every field read later has to be set here by hand.
  NhNode *node = static_cast<NhNode *>(malloc(sizeof(NhNode)));
  if (!node)
    return 0;
  node->type = type;
  node->pullCount = 0;
  for (int i = 0; i < kNhMaxValues; ++i) {
    node->values[i] = 0.0f;
    node->clean[i] = false;
  }
  for (int i = 0; i < type->attributeCount; ++i) {
    const NhAttribute *a = type->attributes[i];
    // A compound has no value of its own: its children's defaults fill its slots, and its own
    // defaultValue is not used.
    if (a->childCount == 0)
      node->values[a->slot] = static_cast<float>(a->defaultValue);
    for (int c = 0; c < a->childCount; ++c)
      node->values[a->children[c]->slot] = static_cast<float>(a->children[c]->defaultValue);
  }
  // The cast from void * adjusts nothing, so the creator must return the address of the MPxNode
  // part of its object.
  node->user = static_cast<MPxNode *>(type->creator());
  if (!node->user) {
    free(node);
    return 0;
  }
  // Called after the creator has returned, when the object is complete and the virtual call can
  // reach a module's override. From MPxNode's constructor it would reach only the base version.
  node->user->postConstructor();
  return node;
}

// The destructor called here may be the module's code, so nodes must be deleted before the module
// is unloaded.
void nh_delete_node(NhNode *node) {
  delete node->user;
  free(node);
}

int nh_live_nodes() { return liveNodes; }

const char *nh_last_base_call() { return lastBaseCall; }

// --- attributes -----------------------------------------------------------------------------

MFnAttribute::MFnAttribute() {}
MFnAttribute::~MFnAttribute() {}

MStatus MFnAttribute::setReadable(bool on) { return setFlag(object_, &NhAttribute::readable, on); }
MStatus MFnAttribute::setWritable(bool on) { return setFlag(object_, &NhAttribute::writable, on); }
MStatus MFnAttribute::setStorable(bool on) { return setFlag(object_, &NhAttribute::storable, on); }
MStatus MFnAttribute::setHidden(bool on) { return setFlag(object_, &NhAttribute::hidden, on); }
MStatus MFnAttribute::setRenderSource(bool on) {
  return setFlag(object_, &NhAttribute::renderSource, on);
}

MFnNumericAttribute::MFnNumericAttribute() {}
MFnNumericAttribute::~MFnNumericAttribute() {}

MObject MFnNumericAttribute::create(const MString &fullName, const MString &briefName,
                                    MFnNumericData::Type type, double defaultValue,
                                    MStatus *status) {
  // Both accepted types are stored as one float per value.
  if (type != MFnNumericData::kBoolean && type != MFnNumericData::kFloat) {
    fail(status, MStatus::kInvalidParameter);
    return MObject();
  }
  NhAttribute *a = newAttribute(fullName, briefName, type, defaultValue, status);
  object_ = MObject(a, kNhAttributeKind);
  return object_;
}

MObject MFnNumericAttribute::create(const MString &fullName, const MString &briefName,
                                    const MObject &child1, const MObject &child2,
                                    const MObject &child3, MStatus *status) {
  NhAttribute *children[kNhMaxChildren] = {attributeOf(child1), attributeOf(child2),
                                           attributeOf(child3)};
  // The third child is optional: uCoord and vCoord alone give a count of 2, three colour channels
  // give 3.
  const int count = children[2] ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    // A child must be a simple attribute with no parent and not yet added to a type. All are
    // checked before any is linked, so a refusal changes none of them.
    if (!children[i] || children[i]->parent || children[i]->childCount || children[i]->slot >= 0) {
      fail(status, MStatus::kInvalidParameter);
      return MObject();
    }
  }
  NhAttribute *a = newAttribute(fullName, briefName, MFnNumericData::kInvalid, 0.0, status);
  if (a) {
    a->childCount = count;
    for (int i = 0; i < count; ++i) {
      a->children[i] = children[i];
      children[i]->parent = a;
    }
  }
  object_ = MObject(a, kNhAttributeKind);
  return object_;
}

MObject MFnNumericAttribute::createColor(const MString &fullName, const MString &briefName,
                                         MStatus *status) {
  static const char *const suffixes[2][3] = {{"R", "G", "B"}, {"r", "g", "b"}};
  MObject children[3];
  for (int i = 0; i < 3; ++i) {
    MString name(fullName);
    name += suffixes[0][i];
    MString shortName(briefName);
    shortName += suffixes[1][i];
    // Each call also points object_ at the new child. The compound create below moves it to the
    // compound, so that setters called afterwards act on the whole colour.
    children[i] = create(name, shortName, MFnNumericData::kFloat, 0.0, status);
    if (children[i].isNull())
      return MObject();
  }
  const MObject colour = create(fullName, briefName, children[0], children[1], children[2], status);
  if (NhAttribute *a = attributeOf(colour))
    a->usedAsColor = true;
  return colour;
}

// --- plug-ins and node types ----------------------------------------------------------------

MFnPlugin::MFnPlugin(MObject &plugin, const char *vendor, const char *version, const char *,
                     MStatus *status)
    : plugin_(plugin.hostKind() == kNhPluginKind ? plugin.hostData() : 0) {
  NhPlugin *p = static_cast<NhPlugin *>(plugin_);
  if (!p) {
    fail(status, MStatus::kInvalidParameter);
    return;
  }
  // The texts given on load; the function set made for unload does not replace them.
  if (p->vendor[0] == '\0' && (!copyText(p->vendor, sizeof p->vendor, vendor) ||
                               !copyText(p->version, sizeof p->version, version))) {
    // Clears both texts, so that a version that did not fit leaves no vendor behind to make the
    // record look filled in.
    p->vendor[0] = p->version[0] = '\0';
    fail(status, MStatus::kInvalidParameter);
    return;
  }
  succeed(status);
}

MFnPlugin::~MFnPlugin() {}

MStatus MFnPlugin::registerNode(const MString &typeName, const MTypeId &typeId,
                                MCreatorFunction creatorFunction, MInitializeFunction initFunction,
                                MPxNode::Type, const MString *classification) {
  NhPlugin *p = static_cast<NhPlugin *>(plugin_);
  // A registration from inside an initialise function is refused, as it would redirect
  // initialising away from the outer type.
  if (!p || !creatorFunction || !initFunction || initialising)
    return MStatus(MStatus::kInvalidParameter);
  NhType *type = 0;
  // Goes on past the first free entry, because deregistering leaves gaps: with entry 0 free, a
  // type of the same id or name may still sit in entry 1.
  for (int i = 0; i < kMaxTypes; ++i) {
    if (types[i].used && (types[i].id == typeId.id() || typeName == types[i].name))
      return MStatus(MStatus::kInvalidParameter);
    if (!types[i].used && !type)
      type = &types[i];
  }
  if (!type)
    return MStatus(MStatus::kInsufficientMemory);
  if (!copyText(type->name, sizeof type->name, typeName.asChar()) ||
      !copyText(type->classification, sizeof type->classification,
                classification ? classification->asChar() : ""))
    return MStatus(MStatus::kInvalidParameter);
  type->id = typeId.id();
  type->creator = creatorFunction;
  type->plugin = p;
  // The entry may have held an earlier type, so its counts start again from zero.
  type->attributeCount = 0;
  type->affectsCount = 0;
  type->valueCount = 0;
  initialising = type;
  const MStatus status = initFunction();
  // Reset before the status is tested, so that a failed initialise function does not block later
  // registrations.
  initialising = 0;
  if (!status)
    return status;
  // Set last: until then the entry counts as free, so any earlier failure needs no undoing.
  type->used = true;
  ++p->typeCount;
  return MStatus(MStatus::kSuccess);
}

// Only the plug-in that registered a type can remove it; to another one the id is reported as not
// found.
MStatus MFnPlugin::deregisterNode(const MTypeId &typeId) {
  for (int i = 0; i < kMaxTypes; ++i) {
    if (types[i].used && types[i].id == typeId.id() && types[i].plugin == plugin_) {
      types[i].used = false;
      --static_cast<NhPlugin *>(plugin_)->typeCount;
      return MStatus(MStatus::kSuccess);
    }
  }
  return MStatus(MStatus::kNotFound);
}

// --- nodes ----------------------------------------------------------------------------------

MPxNode::MPxNode() : instance_(0) { ++liveNodes; }
// Runs at the end of a derived node's destruction, so a falling count shows that the destructor
// chain reached the base.
MPxNode::~MPxNode() { --liveNodes; }
// Each default records that it ran, so that the driver can tell which slot of a module's vtable
// a call reached (nh_last_base_call).
void MPxNode::postConstructor() { lastBaseCall = "postConstructor"; }
MStatus MPxNode::compute(const MPlug &, MDataBlock &) {
  lastBaseCall = "compute";
  return MStatus(MStatus::kUnknownParameter);
}
bool MPxNode::getInternalValue(const MPlug &, MDataHandle &) {
  lastBaseCall = "getInternalValue";
  return false;
}
bool MPxNode::setInternalValue(const MPlug &, const MDataHandle &) {
  lastBaseCall = "setInternalValue";
  return false;
}
void MPxNode::copyInternalData(MPxNode *) { lastBaseCall = "copyInternalData"; }
// kUnknownParameter: the node leaves the decision to the host.
MStatus MPxNode::legalConnection(const MPlug &, const MPlug &, bool, bool &) const {
  lastBaseCall = "legalConnection";
  return MStatus(MStatus::kUnknownParameter);
}
MStatus MPxNode::legalDisconnection(const MPlug &, const MPlug &, bool, bool &) const {
  lastBaseCall = "legalDisconnection";
  return MStatus(MStatus::kUnknownParameter);
}
MStatus MPxNode::connectionMade(const MPlug &, const MPlug &, bool) {
  lastBaseCall = "connectionMade";
  return MStatus(MStatus::kUnknownParameter);
}
MStatus MPxNode::connectionBroken(const MPlug &, const MPlug &, bool) {
  lastBaseCall = "connectionBroken";
  return MStatus(MStatus::kUnknownParameter);
}
MStatus MPxNode::shouldSave(const MPlug &, bool &) {
  lastBaseCall = "shouldSave";
  return MStatus(MStatus::kUnknownParameter);
}
MPxNode::Type MPxNode::type() const {
  lastBaseCall = "type";
  return kDependNode;
}
bool MPxNode::isAbstractClass() const {
  lastBaseCall = "isAbstractClass";
  return false;
}

MStatus MPxNode::addAttribute(const MObject &attribute) {
  NhAttribute *a = attributeOf(attribute);
  NhType *type = initialising;
  // Refuses a child (it comes in with its compound), an attribute already added, and a name
  // already taken in this type, children's names included.
  if (!type || !a || a->parent || a->slot >= 0 || nh_attribute(type, a->name))
    return MStatus(MStatus::kInvalidParameter);
  if (type->attributeCount == kNhMaxTypeAttributes ||
      type->valueCount + valueCount(a) > kNhMaxValues)
    return MStatus(MStatus::kInsufficientMemory);
  // Slots are handed out in order of addition, a compound's children side by side. A boolean, two
  // floats and a colour get slots 0, 1, 2 and 3 to 5, and the next attribute starts at 6.
  a->slot = type->valueCount;
  for (int c = 0; c < a->childCount; ++c)
    a->children[c]->slot = type->valueCount + c;
  type->valueCount += valueCount(a);
  type->attributes[type->attributeCount++] = a;
  return MStatus(MStatus::kSuccess);
}

// Both attributes must have been added already. A child counts through its compound, and an
// attribute may affect itself.
MStatus MPxNode::attributeAffects(const MObject &whenChanges, const MObject &isAffected) {
  const NhAttribute *from = attributeOf(whenChanges);
  const NhAttribute *to = attributeOf(isAffected);
  NhType *type = initialising;
  if (!type || !from || !to || !belongsTo(type, from) || !belongsTo(type, to))
    return MStatus(MStatus::kInvalidParameter);
  if (type->affectsCount == kNhMaxAffects)
    return MStatus(MStatus::kInsufficientMemory);
  type->affects[type->affectsCount][0] = from;
  type->affects[type->affectsCount][1] = to;
  ++type->affectsCount;
  return MStatus(MStatus::kSuccess);
}

// --- plugs, data block, handles -------------------------------------------------------------

MPlug::MPlug() : node_(0), attribute_(0) {}
MPlug::MPlug(const MObject &node, const MObject &attribute)
    : node_(node.hostKind() == kNhNodeKind ? node.hostData() : 0),
      attribute_(attributeOf(attribute)) {}

// Only a child has a parent; for a top-level or empty plug the call fails and gives an empty plug.
MPlug MPlug::parent(MStatus *status) const {
  const NhAttribute *a = static_cast<const NhAttribute *>(attribute_);
  if (!a || !a->parent) {
    fail(status, MStatus::kInvalidParameter);
    return MPlug();
  }
  succeed(status);
  return MPlug(MObject(node_, kNhNodeKind), MObject(a->parent, kNhAttributeKind));
}

// Compares record addresses, not names, so two empty plugs are equal.
bool MPlug::operator==(const MPlug &o) const {
  return node_ == o.node_ && attribute_ == o.attribute_;
}
bool MPlug::operator!=(const MPlug &o) const { return !(*this == o); }

MDataBlock::MDataBlock(void *hostNode) : node_(hostNode) {}

MDataHandle MDataBlock::inputValue(const MObject &attribute, MStatus *status) {
  return access(node_, attribute, status, true);
}
// Not logged as a pull, but otherwise the same as inputValue: both handles refer to the node's
// live values, not to copies.
MDataHandle MDataBlock::outputValue(const MObject &attribute, MStatus *status) {
  return access(node_, attribute, status, false);
}

// A handle's storage pointer is opaque to the module: this host keeps the node's record there, and
// the attribute's record (aligned to eight bytes, so no value shape in its low bits) beside it, so
// that MDataHandle's inline readers take the out-of-line reads below for every handle.
MDataHandle::MDataHandle() : slot_(0), attribute_(0) {}
MDataHandle::MDataHandle(void *hostNode, const void *hostAttribute)
    : slot_(hostNode), attribute_(hostAttribute) {}

bool MDataHandle::readBool(MDataHandle handle) { return readFloat(handle) != 0.0f; }

// For a compound this is the first child's value, as the compound shares its slot.
float MDataHandle::readFloat(MDataHandle handle) {
  const NhAttribute *a = static_cast<const NhAttribute *>(handle.attribute_);
  return a ? nodeOf(handle.slot_)->values[a->slot] : 0.0f;
}

float2 &MDataHandle::readFloat2(MDataHandle handle) {
  const NhAttribute *a = static_cast<const NhAttribute *>(handle.attribute_);
  if (!a) {
    scratch[0] = scratch[1] = scratch[2] = 0.0f;
    return *reinterpret_cast<float2 *>(scratch);
  }
  // Refers straight into the node's values, so writing through the result changes the node.
  return *reinterpret_cast<float2 *>(&nodeOf(handle.slot_)->values[a->slot]);
}

MFloatVector &MDataHandle::readFloatVector(MDataHandle handle) {
  // Takes only the address from readFloat2 and reads three floats from there, which is why the
  // empty-handle case zeroes three elements and not two.
  return *reinterpret_cast<MFloatVector *>(&readFloat2(handle)[0]);
}

void MDataHandle::set(float a, float b) {
  const NhAttribute *attribute = static_cast<const NhAttribute *>(attribute_);
  if (!attribute)
    return;
  float *values = &nodeOf(slot_)->values[attribute->slot];
  values[0] = a;
  // A simple attribute owns a single slot, so b is dropped; written anyway, it would land in the
  // next attribute's value.
  if (attribute->childCount >= 2)
    values[1] = b;
}

void MDataHandle::setClean() {
  const NhAttribute *a = static_cast<const NhAttribute *>(attribute_);
  if (!a)
    return;
  // On a compound this marks every child's value, on a child only its own.
  for (int c = 0; c < valueCount(a); ++c)
    nodeOf(slot_)->clean[a->slot + c] = true;
}
