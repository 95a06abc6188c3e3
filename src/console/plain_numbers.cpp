#include "console/plain_numbers.hpp"

#include <cstdlib>

#include "console/plain_scan.hpp"
#include "simd/lanes.hpp"
#if SUMA_WITH_AVX512
#include "console/plain_scan_avx512.hpp"
#endif

namespace suma {
namespace {

// The scan of an implementation: scan_with() over its blocks, taking their
// numbers one by one, but for AVX-512, which converts those of a block
// together.
template <simd::Implementation implementation>
[[gnu::always_inline]] inline PlainScan scan_for(const char* data, const char* end,
                                                 std::span<std::int32_t> numbers) {
    return scan_with<typename simd::Lanes<implementation>::Bytes64>(data, end, numbers);
}
#if SUMA_WITH_AVX512
template <>
[[gnu::always_inline]] inline PlainScan scan_for<simd::Implementation::avx512>(
    const char* data, const char* end, std::span<std::int32_t> numbers) {
    return scan_with<simd::avx512::Bytes64, BlockAtOnce>(data, end, numbers);
}
#endif

// Each implementation's scan, in a function marked for its instruction set,
// into which every function it calls is inlined: its lanes' functions, which
// carry the same mark, can only be inlined here, not into the templates
// between.
#define SUMA_PLAIN_SCAN(name)                                                                    \
    [[gnu::flatten]] SUMA_TARGET_##name PlainScan scan_##name(const char* data, const char* end, \
                                                              std::span<std::int32_t> numbers) { \
        return scan_for<simd::Implementation::name>(data, end, numbers);                         \
    }
SUMA_FOR_EACH_IMPLEMENTATION(SUMA_PLAIN_SCAN)
#undef SUMA_PLAIN_SCAN

struct ScanEntry {
    simd::Implementation implementation;
    PlainScan (*scan)(const char* data, const char* end, std::span<std::int32_t> numbers);
};

constexpr ScanEntry scan_table[] = {
#define SUMA_SCAN_ENTRY(name) {simd::Implementation::name, &scan_##name},
    SUMA_FOR_EACH_IMPLEMENTATION(SUMA_SCAN_ENTRY)
#undef SUMA_SCAN_ENTRY
};

}  // namespace

PlainScan scan_plain_numbers(const char* data, const char* end, std::span<std::int32_t> numbers,
                             simd::Implementation implementation) {
    if (numbers.empty()) return {data, 0};
    for (const ScanEntry& entry : scan_table)
        if (entry.implementation == implementation) return entry.scan(data, end, numbers);
    std::abort();  // an implementation that the build lacks: no other would do silently
}

}  // namespace suma
