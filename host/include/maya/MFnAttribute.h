// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MFNATTRIBUTE_H
#define MAYA_MFNATTRIBUTE_H

// MFnAttribute of the host API: the function set on an attribute.

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

/// Function set on an attribute: its names and flags. The setters act on the attribute that the
/// function set made last (or was given).
class OPENMAYA_EXPORT MFnAttribute {
public:
  MFnAttribute();
  explicit MFnAttribute(const MObject &attribute, MStatus *status = 0);
  virtual ~MFnAttribute();

  MStatus setObject(const MObject &attribute);
  MObject object(MStatus *status = 0) const;

  MString name(MStatus *status = 0) const;
  MString shortName(MStatus *status = 0) const;

  bool isReadable(MStatus *status = 0) const;
  bool isWritable(MStatus *status = 0) const;
  bool isStorable(MStatus *status = 0) const;
  bool isHidden(MStatus *status = 0) const;
  bool isRenderSource(MStatus *status = 0) const;

  MStatus setReadable(bool state);
  MStatus setWritable(bool state);
  MStatus setStorable(bool state);
  MStatus setHidden(bool state);
  MStatus setRenderSource(bool state);

protected:
  MObject object_;

private:
  MFnAttribute(const MFnAttribute &);
  MFnAttribute &operator=(const MFnAttribute &);
};

#endif
