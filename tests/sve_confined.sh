#!/usr/bin/env bash
# Checks that SVE instructions in a 64-bit Arm binary stay in the code that
# runs only where the CPU has SVE: the units built for each vector length
# (namespaces suma::sveBITS and suma::simd::sve, and the tests'
# suma::test::sveBITS) and the detection's reading of the vector length. A
# function of the program or of the C++ library that one of those units
# emitted out of line, and that the linker then kept for every caller, would
# end the program by SIGILL on a CPU without SVE; the C library's and the
# unwinder's own C functions check for SVE themselves.
#
#   tests/sve_confined.sh OBJDUMP BINARY
#
# OBJDUMP is GNU objdump for aarch64. Prints how many functions with SVE
# instructions it found in the units, and every other C++ function with one;
# exits 1 if there is one, or if it finds none in the units, which the binary
# must have.
set -euo pipefail
objdump=$1 binary=$2

"$objdump" -d -C --no-show-raw-insn "$binary" | awk '
  # SVE alone has these mnemonics, and the z and p registers.
  function is_sve(mnemonic, operands) {
    if (mnemonic ~ /^(rdvl|addvl|addpl|cnt[bhwd]|inc[bhwd]|dec[bhwd]|setffr|wrffr|rdffr|ptrues?|pfalse|while(lo|ls|lt|le|hi|hs|gt|ge))$/)
      return 1
    sub(/<.*/, "", operands)  # the symbol a branch names
    return operands ~ /(^|[ ,{\[])[zp][0-9]+([.\/ ,}\]]|$)/
  }
  function in_sve_unit(name) {
    return name ~ /^suma::(test::)?(sve[0-9]+|simd::sve)::/ ||
           name ~ /^suma::simd::\(anonymous namespace\)::vector_bytes\(\)$/
  }
  /^[0-9a-f]+ <.*>:$/ {
    name = $0
    sub(/^[0-9a-f]+ </, "", name)
    sub(/>:$/, "", name)
    next
  }
  {
    split($0, field, "\t")
    if (name == "" || seen[name] || !is_sve(field[2], field[3])) next
    seen[name] = 1
    if (in_sve_unit(name)) ++in_units
    else if (name ~ /::|\(/) { print "SVE outside the SVE units: " name; ++outside }
  }
  END {
    printf "%d functions of the SVE units with SVE instructions\n", in_units
    if (in_units == 0) { print "no function of the SVE units here"; exit 1 }
    exit outside > 0
  }'
