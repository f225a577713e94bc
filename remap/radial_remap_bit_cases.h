// SPDX-License-Identifier: Apache-2.0
#ifndef RADIALWARP_RADIAL_REMAP_BIT_CASES_H
#define RADIALWARP_RADIAL_REMAP_BIT_CASES_H

/// remapRadial's expected results as IEEE bit patterns, shared by every build's tests (C++98, so
/// that the native-ABI host's driver checks the same table): inputs, then the four outputs.
struct RadialRemapBitCase {
  // Tells in words which input the row holds. The test puts it in its failure trace, because the
  // hex patterns alone do not show which row broke.
  const char *name;
  // Arguments of remapRadial in call order, each a 32-bit float pattern. Patterns instead of
  // decimal literals let a row hold a NaN, an infinity or a denormal and pin the last bit: the two
  // rows at R = 1 have u patterns one apart, 0x3F76F539 and 0x3F76F53A. The type is plain unsigned
  // int because C++98 has no <cstdint>.
  unsigned int u, v, firstOrder, secondOrder;
  // Results in the field order of RadialRemap. In the row "defaults (0.0, 0.5) r = 1", r is
  // 0x3F800000 = 1 and R is 0x3F866666, about 1.05, which puts u at about -0.025. A change in
  // where remapRadial rounds can alter the last bit of these. Where a NaN is expected, its sign
  // does not count.
  unsigned int expectU, expectV, expectRadius, expectScaled;
  // Follows the strict test R > 1: false at 0x3F800000, true one ulp higher at 0x3F800001, and
  // false for a NaN, which compares false with everything. R keeps its sign here, so the (2.0,
  // 0.5) row is false although the point lies far out: r = 3 gives R = 3 + 4.5 - 12.15 = -4.65.
  bool expectOutside;
};

// Produced by tools/radial_remap_reference.py, which evaluates the same rounding steps in Python
// (IEEE doubles, rounded to float by struct packing), independently of this code.
static const RadialRemapBitCase kRadialRemapBitCases[] = {
    {"defaults (0.7, 0.5)", 0x3F333333u, 0x3F000000u, 0x3F000000u, 0xBEE66666u, 0x3F39C0ECu,
     0x3F000000u, 0x3ECCCCCCu, 0x3EE703AFu, false},
    {"defaults (0.5, 0.7)", 0x3F000000u, 0x3F333333u, 0x3F000000u, 0xBEE66666u, 0x3F000000u,
     0x3F39C0ECu, 0x3ECCCCCCu, 0x3EE703AFu, false},
    {"defaults (0.9, 0.5)", 0x3F666666u, 0x3F000000u, 0x3F000000u, 0xBEE66666u, 0x3F71DE6Au,
     0x3F000000u, 0x3F4CCCCCu, 0x3F63BCD3u, false},
    {"defaults (0.0, 0.5) r = 1", 0x00000000u, 0x3F000000u, 0x3F000000u, 0xBEE66666u, 0xBCCCCCC0u,
     0x3F000000u, 0x3F800000u, 0x3F866666u, true},
    {"defaults corner (1, 1)", 0x3F800000u, 0x3F800000u, 0x3F000000u, 0xBEE66666u, 0x3F674F47u,
     0x3F674F47u, 0x3FB504F3u, 0x3F921A19u, true},
    {"defaults corner (0, 0)", 0x00000000u, 0x00000000u, 0x3F000000u, 0xBEE66666u, 0x3DC585C8u,
     0x3DC585C8u, 0x3FB504F3u, 0x3F921A19u, true},
    {"defaults corner (1, 0)", 0x3F800000u, 0x00000000u, 0x3F000000u, 0xBEE66666u, 0x3F674F47u,
     0x3DC585C8u, 0x3FB504F3u, 0x3F921A19u, true},
    {"defaults corner (0, 1)", 0x00000000u, 0x3F800000u, 0x3F000000u, 0xBEE66666u, 0x3DC585C8u,
     0x3F674F47u, 0x3FB504F3u, 0x3F921A19u, true},
    {"defaults (2.0, 0.5) negative R", 0x40000000u, 0x3F000000u, 0x3F000000u, 0xBEE66666u,
     0xBFE99998u, 0x3F000000u, 0x40400000u, 0xC094CCCCu, false},
    {"defaults off-axis (0.3, 0.8)", 0x3E99999Au, 0x3F4CCCCDu, 0x3F000000u, 0xBEE66666u,
     0x3E8CA409u, 0x3F5684FAu, 0x3F389AAFu, 0x3F4FF783u, false},
    {"defaults centre", 0x3F000000u, 0x3F000000u, 0x3F000000u, 0xBEE66666u, 0x3F000000u,
     0x3F000000u, 0x00000000u, 0x00000000u, false},
    {"zero coefficients (0.7, 0.5)", 0x3F333333u, 0x3F000000u, 0x00000000u, 0x00000000u,
     0x3F333333u, 0x3F000000u, 0x3ECCCCCCu, 0x3ECCCCCCu, false},
    {"zero coefficients (0.2, 0.9)", 0x3E4CCCCDu, 0x3F666666u, 0x00000000u, 0x00000000u,
     0x3E4CCCCDu, 0x3F666666u, 0x3F7FFFFFu, 0x3F7FFFFFu, false},
    {"zero coefficients corner (1, 1)", 0x3F800000u, 0x3F800000u, 0x00000000u, 0x00000000u,
     0x3F800000u, 0x3F800000u, 0x3FB504F3u, 0x3FB504F3u, true},
    {"zero coefficients (0.5, 1.0) r = 1", 0x3F000000u, 0x3F800000u, 0x00000000u, 0x00000000u,
     0x3F000000u, 0x3F800000u, 0x3F800000u, 0x3F800000u, false},
    {"R exactly 1 with defaults", 0x3F76F539u, 0x3F000000u, 0x3F000000u, 0xBEE66666u, 0x3F800000u,
     0x3F000000u, 0x3F6DEA72u, 0x3F800000u, false},
    {"R one ulp above 1 with defaults", 0x3F76F53Au, 0x3F000000u, 0x3F000000u, 0xBEE66666u,
     0x3F800000u, 0x3F000000u, 0x3F6DEA74u, 0x3F800001u, true},
    {"NaN first order", 0x3F333333u, 0x3F000000u, 0x7FC00000u, 0xBEE66666u, 0x7FC00000u,
     0x7FC00000u, 0x3ECCCCCCu, 0x7FC00000u, false},
    {"strong pincushion", 0x3F733333u, 0x3DCCCCCDu, 0xBF4CCCCDu, 0x3F19999Au, 0x3F6872DBu,
     0x3E0CA083u, 0x3F9A21E5u, 0x3F8BBF62u, true},
    {"large |u|, |v|", 0x7149F2CAu, 0xF072568Cu, 0x3F000000u, 0xBEE66666u, 0xFF800000u, 0x7F800000u,
     0x71D2D71Fu, 0xFF800000u, false},
    {"large |u| zero coefficients", 0xFA4097CEu, 0x3E800000u, 0x00000000u, 0x00000000u, 0xFA4097CEu,
     0x3E800000u, 0x7AC097CEu, 0x7AC097CEu, true},
    {"denormal u", 0x00000001u, 0x3F000000u, 0x3F000000u, 0xBEE66666u, 0xBCCCCCC0u, 0x3F000000u,
     0x3F800000u, 0x3F866666u, true},
    {"infinite u", 0x7F800000u, 0x3F000000u, 0x3F000000u, 0xBEE66666u, 0x7FC00000u, 0xFFC00000u,
     0x7F800000u, 0xFF800000u, false},
};

#endif
