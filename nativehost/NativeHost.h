// SPDX-License-Identifier: Apache-2.0
#ifndef RADIALWARP_NATIVEHOST_NATIVEHOST_H
#define RADIALWARP_NATIVEHOST_NATIVEHOST_H

// The minimal native-ABI host's records and operations, for its driver.

/// The minimal native-ABI host's own side, for its driver (native_host_driver.cpp): the records
/// OpenMaya.dll keeps (plug-ins, node types, attributes, node instances with a fixed-size data
/// block) and what the host's loader and graph do with them. Everything is fixed-size: the host
/// allocates nothing but node instances.

#include <maya/MPxNode.h>

#ifdef OPENMAYA_BUILD
#define NATIVEHOST_API extern "C" __declspec(dllexport)
#else
#define NATIVEHOST_API extern "C" __declspec(dllimport)
#endif

/// MObject kinds of the host's objects.
enum { kNhAttributeKind = 1, kNhNodeKind = 2, kNhPluginKind = 3 };

const int kNhMaxChildren = 3;
const int kNhMaxTypeAttributes = 16;
const int kNhMaxAffects = 32;
const int kNhMaxValues = 32;
const int kNhMaxPulls = 16;

struct NhAttribute {
  char name[32];
  char shortName[16];
  int numericType; ///< MFnNumericData::Type; kInvalid for a compound
  double defaultValue;
  int childCount;
  NhAttribute *children[kNhMaxChildren];
  NhAttribute *parent;
  int slot; ///< index of its (first) value in a node's data block; -1 until added to a type
  bool readable, writable, storable, hidden, renderSource, usedAsColor;
};

struct NhPlugin {
  char vendor[64];
  char version[32];
  int typeCount;
};

struct NhType {
  bool used;
  char name[64];
  char classification[64];
  unsigned int id;
  MCreatorFunction creator;
  const NhPlugin *plugin;
  int attributeCount; ///< attributes added, in order (children are reached through them)
  NhAttribute *attributes[kNhMaxTypeAttributes];
  int affectsCount; ///< attributeAffects pairs, in order: [i][0] affects [i][1]
  const NhAttribute *affects[kNhMaxAffects][2];
  int valueCount;
};

/// One inputValue call during compute, with the values of the node's render-source attribute
/// at that moment: what an upstream texture evaluated for this pull would have read.
struct NhPull {
  const NhAttribute *attribute;
  float renderSource[kNhMaxChildren];
};

struct NhNode {
  const NhType *type;
  MPxNode *user;
  float values[kNhMaxValues];
  bool clean[kNhMaxValues];
  int pullCount;
  NhPull pulls[kNhMaxPulls];
};

/// A plug-in record for a module being loaded: the object initializePlugin receives.
NATIVEHOST_API NhPlugin *nh_new_plugin();
NATIVEHOST_API const NhType *nh_find_type(const char *name);
NATIVEHOST_API int nh_type_count();
/// The node's type's attribute (or attribute child) of that long name, or null.
NATIVEHOST_API const NhAttribute *nh_attribute(const NhType *type, const char *name);
/// A node made by the type's creator, its values at their defaults, postConstructor called.
/// Null when the creator gives none.
NATIVEHOST_API NhNode *nh_create_node(const NhType *type);
/// Deletes the module's object through its virtual destructor, then the instance.
NATIVEHOST_API void nh_delete_node(NhNode *node);
/// MPxNode objects constructed and not yet destroyed.
NATIVEHOST_API int nh_live_nodes();
/// The name of the MPxNode virtual function whose default implementation ran last.
NATIVEHOST_API const char *nh_last_base_call();

#endif
