#pragma once

// Marks a function whose loops the compiler vectorizes. The build chooses
// what it is compiled for (cmake/VectorTargets.cmake): AVX-512, AVX2 and
// plain x86-64 at once, the loader picking the best that the CPU runs
// (SUMA_MULTIARCH); or exactly one of them; or the compiler's own target. The
// sanitizers do not instrument clones well, so they get the compiler's own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define SUMA_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SUMA_SANITIZED
#endif

#if defined(SUMA_VECTORS_AVX512)
#define SUMA_VECTOR_CLONES __attribute__((target("avx512f")))
#elif defined(SUMA_VECTORS_AVX2)
#define SUMA_VECTOR_CLONES __attribute__((target("avx2")))
#elif defined(SUMA_MULTIARCH) && !defined(SUMA_SANITIZED)
#define SUMA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SUMA_VECTOR_CLONES
#endif
