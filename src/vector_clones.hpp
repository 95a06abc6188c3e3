#pragma once

// Marks a function whose loops the compiler vectorizes: it is compiled for
// AVX-512, for AVX2 and for the x86-64 baseline, and the loader picks the
// best that the CPU runs. Elsewhere (other CPUs, Windows, the sanitizers,
// which do not instrument such clones well) there is one plain version.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define SUMA_NO_VECTOR_CLONES
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(SUMA_NO_VECTOR_CLONES)
#define SUMA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SUMA_VECTOR_CLONES
#endif
