#!/usr/bin/env bash
# Checks that the functions of each x86-64 implementation in a binary use no
# instruction of a better one, which would end the program by SIGILL on a CPU
# that runs only the implementation it picked: fallback and sse2 no VEX or
# EVEX encoding and no extension past SSE2 (SSSE3, SSE4, POPCNT, LZCNT, BMI),
# avx2 no EVEX encoding and no FMA or F16C. The functions are the
# implementations' entry points and the lanes' own (namespace
# suma::simd::NAME), where the compiler left one out of line.
#
#   tests/instruction_sets.sh OBJDUMP BINARY IMPLEMENTATION...
#
# OBJDUMP is GNU objdump, whose listing the check reads.
#
# Prints how many functions and instructions of each implementation it
# checked, and every instruction out of place; exits 1 if there is one, or if
# it finds no function of one of the implementations named, which the binary
# must have.
set -euo pipefail
objdump=$1 binary=$2
shift 2

"$objdump" -d -C --insn-width=16 "$binary" | awk -v expected_list="$*" '
  # Which implementation a function belongs to, from its name.
  function implementation_of(name,   found) {
    if (match(name, /::(scan|sum_small_factors|find_large_factors|find_close_factors|run_base2_tests|probe|probe_64)_(fallback|sse2|avx2|avx512)\(/)) {
      found = substr(name, RSTART, RLENGTH - 1)
      sub(/.*_/, "", found)
      return found
    }
    if (match(name, /suma::simd::(fallback|sse2|avx2|avx512)::/)) {
      found = substr(name, RSTART + 12, RLENGTH - 14)
      return found
    }
    return ""
  }
  # The encoding of an instruction from its bytes: the first byte past any
  # legacy prefix is 62 for EVEX, c4 or c5 for VEX in 64-bit mode.
  function encoding(bytes,   n, b, i) {
    n = split(bytes, b, " ")
    for (i = 1; i <= n && b[i] ~ /^(66|67|f0|f2|f3|2e|36|3e|26|64|65)$/; i++) {}
    if (b[i] == "62") return "evex"
    if (b[i] == "c4" || b[i] == "c5") return "vex"
    return "legacy"
  }
  BEGIN {
    # SSSE3, SSE4.1, SSE4.2, POPCNT, LZCNT, BMI and BMI2. TZCNT is not among
    # them: its encoding, REP BSF, runs as BSF where BMI is missing, which the
    # compiler counts on only where the two agree.
    past_sse2 = "^(pshufb|pmaddubsw|palignr|pabs[bwd]|phadd[wd]|phaddsw|phsub[wd]|phsubsw|pmulhrsw|psign[bwd]" \
      "|pmaxs[bd]|pmaxu[wd]|pmins[bd]|pminu[wd]|pmulld|pmuldq|pblendw|pblendvb|blendv?p[sd]|pextr[bdq]" \
      "|pinsr[bdq]|ptest|pmov[sz]x[bwd][wdq]|round[ps][sd]|dpp[sd]|insertps|extractps|mpsadbw|packusdw" \
      "|pcmpeqq|phminposuw|movntdqa|pcmpgtq|pcmp[ei]str[im]|crc32|popcnt|lzcnt|andn|bextr|blsi|blsmsk" \
      "|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)$"
    past_avx2 = "^(vfn?m(add|sub)|vfmaddsub|vfmsubadd|vcvtph2ps|vcvtps2ph)"
  }
  /^[0-9a-f]+ <.*>:$/ {
    name = $0
    sub(/^[0-9a-f]+ </, "", name)
    sub(/>:$/, "", name)
    current = implementation_of(name)
    if (current != "") functions[current]++
    next
  }
  current != "" && /^ +[0-9a-f]+:\t/ {
    n = split($0, field, "\t")
    if (n < 3) next
    mnemonic = field[3]
    sub(/ .*/, "", mnemonic)
    instructions[current]++
    form = encoding(field[2])
    wrong = ""
    if ((current == "fallback" || current == "sse2") && (form != "legacy" || mnemonic ~ past_sse2))
      wrong = "past SSE2"
    if (current == "avx2" && (form == "evex" || mnemonic ~ past_avx2)) wrong = "past AVX2"
    if (wrong != "") {
      printf "%s: %s in %s:%s\n", current, wrong, name, field[3]
      bad++
    }
  }
  END {
    for (i = split(expected_list, expected, " "); i > 0; i--) {
      printf "%s: %d functions, %d instructions\n", expected[i], functions[expected[i]], instructions[expected[i]]
      if (functions[expected[i]] == 0) missing++
    }
    if (missing > 0) { print "an implementation has no functions here"; exit 1 }
    exit bad > 0 ? 1 : 0
  }'
