// SPDX-License-Identifier: Apache-2.0
#include <maya/MObject.h>

const MObject MObject::kNullObj;
