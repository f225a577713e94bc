// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MTYPEID_H
#define MAYA_MTYPEID_H

// MTypeId of the host API: a node type's id.

#include <maya/MTypes.h>

/// A node type's numeric id, unique among the types registered with the host.
class FND_EXPORT MTypeId {
public:
  MTypeId() : id_(0) {}
  MTypeId(unsigned int id) : id_(id) {}
  unsigned int id() const { return id_; }
  bool operator==(const MTypeId &other) const { return id_ == other.id_; }
  bool operator!=(const MTypeId &other) const { return id_ != other.id_; }

private:
  unsigned int id_;
};

#endif
