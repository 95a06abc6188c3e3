#pragma once

// The instruction sets that the vector code is written for, and the one it
// uses on this CPU. On x86-64 with SUMA_MULTIARCH (cmake/VectorTargets.cmake)
// every function of the vector code comes in three versions, for AVX-512,
// AVX2 and plain x86-64, and instruction_set() picks the best that the CPU
// runs; a build for AVX-512 or AVX2 only (SUMA_VECTORS_*) uses that one, and
// one for plain x86-64, like a build for another processor, has only the
// plain version.

#if defined(__x86_64__) && \
    (defined(SUMA_MULTIARCH) || defined(SUMA_VECTORS_AVX512) || defined(SUMA_VECTORS_AVX2))
#define SUMA_X86_VECTORS 1
#else
#define SUMA_X86_VECTORS 0
#endif

// Marks a function of an AVX2 or an AVX-512 version. Each such function is
// called only once instruction_set() says the CPU runs it, and every vector
// value stays within functions of one mark. The marks name only extensions
// that find_best_runnable_instruction_set() asks the CPU for.
#define SUMA_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))
#define SUMA_AVX512                                                                                \
    __attribute__((                                                                                \
        target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2," \
               "popcnt,lzcnt")))

#if SUMA_X86_VECTORS
#include <cpuid.h>
#endif

namespace suma {

// avx512 stands for the AVX-512 of Ice Lake and Zen 4 on: F, BW, VL, DQ, CD,
// VBMI and VBMI2. A CPU with less of it takes the AVX2 version.
enum class InstructionSet { baseline, avx2, avx512 };

#if SUMA_X86_VECTORS
// Returns whether the CPU has LZCNT, which not every compiler's
// __builtin_cpu_supports() can ask for.
inline bool cpu_has_lzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}
#endif

// Returns the best instruction set that this CPU runs and the build has a
// version for.
inline InstructionSet find_best_runnable_instruction_set() {
#if SUMA_X86_VECTORS
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                      cpu_has_lzcnt();
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd") &&
                        __builtin_cpu_supports("avx512vbmi") &&
                        __builtin_cpu_supports("avx512vbmi2");
    return avx512 ? InstructionSet::avx512 : avx2 ? InstructionSet::avx2 : InstructionSet::baseline;
#else
    return InstructionSet::baseline;
#endif
}

// Found out once, as the program starts, so that asking costs one load.
inline const InstructionSet best_runnable = find_best_runnable_instruction_set();

// Returns the instruction set the vector code uses: the one the build is for,
// or the best that the CPU runs.
inline InstructionSet instruction_set() {
#if defined(SUMA_VECTORS_AVX512)
    return InstructionSet::avx512;
#elif defined(SUMA_VECTORS_AVX2)
    return InstructionSet::avx2;
#else
    return best_runnable;
#endif
}

// Returns whether the versions of the instruction set can run here: the build
// has them and the CPU runs them. The plain versions always can.
inline bool runs_here(InstructionSet set) {
    return static_cast<int>(set) <= static_cast<int>(best_runnable);
}

}  // namespace suma
