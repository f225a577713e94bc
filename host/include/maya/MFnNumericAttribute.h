// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MFNNUMERICATTRIBUTE_H
#define MAYA_MFNNUMERICATTRIBUTE_H

// MFnNumericAttribute of the host API: the function set that makes numeric attributes.

#include <maya/MFnAttribute.h>
#include <maya/MFnNumericData.h>

/// Function set that makes numeric attributes: scalars, compounds of numeric children, colours.
class OPENMAYA_EXPORT MFnNumericAttribute : public MFnAttribute {
public:
  MFnNumericAttribute();
  explicit MFnNumericAttribute(const MObject &attribute, MStatus *status = 0);
  virtual ~MFnNumericAttribute();

  /// A scalar attribute of the given numeric type (kBoolean or kFloat) and default.
  MObject create(const MString &fullName, const MString &briefName, MFnNumericData::Type type,
                 double defaultValue = 0.0, MStatus *status = 0);
  /// A compound of two or three existing numeric children; kNullObj as the third makes a pair.
  MObject create(const MString &fullName, const MString &briefName, const MObject &child1,
                 const MObject &child2, const MObject &child3, MStatus *status = 0);
  /// A colour: three float children named <full>R/G/B, short <brief>r/g/b, default black.
  MObject createColor(const MString &fullName, const MString &briefName, MStatus *status = 0);

  MFnNumericData::Type unitType(MStatus *status = 0) const;
  bool isUsedAsColor(MStatus *status = 0) const;
  /// The default of a scalar attribute, or of one component of a compound.
  MStatus getDefault(double &value, unsigned int component = 0) const;

private:
  MFnNumericAttribute(const MFnNumericAttribute &);
  MFnNumericAttribute &operator=(const MFnNumericAttribute &);
};

#endif
