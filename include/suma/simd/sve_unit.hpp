#pragma once

// The start of every translation unit built for one SVE vector length
// (SUMA_SVE_BITS; the build includes it first, with -include): the rest of
// the unit is compiled for SVE, as the templates over SVE's lanes must be,
// whose functions take and return SVE's types. Every standard header comes
// first, outside, so that none of the library's functions is compiled for
// SVE here: the linker keeps one copy of each, which the other units share.
// The program's own inline functions that a unit of one length and a unit
// built as it is both define have the same hazard; the tests run under a CPU
// without SVE, which such a copy would stop.

#include <bits/stdc++.h>

#include <arm_neon.h>

#pragma GCC target("+sve")
#include <arm_sve.h>
