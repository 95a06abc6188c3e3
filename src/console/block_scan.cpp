#include "suma/console/block_scan.hpp"

#include <cstdlib>

#include "console/block_scan_algorithm.hpp"
#include "suma/simd/lanes.hpp"
#if SUMA_WITH_AVX512
#include "console/block_scan_avx512.hpp"
#endif

namespace suma {
namespace {

// The scan of an implementation: scan_with() over its blocks, taking their
// numbers one by one, but for AVX-512, which converts those of a block
// together.
template <simd::Implementation implementation>
[[gnu::always_inline]] inline BlockScan scan_for(const char* data, const char* end,
                                                 std::span<std::int32_t> numbers) {
    return scan_with<typename simd::Lanes<implementation>::Bytes64>(data, end, numbers);
}
#if SUMA_WITH_AVX512
template <>
[[gnu::always_inline]] inline BlockScan scan_for<simd::Implementation::avx512>(
    const char* data, const char* end, std::span<std::int32_t> numbers) {
    return scan_with<simd::avx512::Bytes64, BlockAtOnce>(data, end, numbers);
}
#endif

// Each implementation's scan, in a function marked for its instruction set,
// into which every function it calls is inlined: its lanes' functions, which
// carry the same mark, can only be inlined here, not into the templates
// between.
#define SUMA_PLAIN_SCAN(name)                                                                    \
    [[gnu::flatten]] SUMA_TARGET_##name BlockScan scan_##name(const char* data, const char* end, \
                                                              std::span<std::int32_t> numbers) { \
        return scan_for<simd::Implementation::name>(data, end, numbers);                         \
    }
SUMA_FOR_EACH_IMPLEMENTATION(SUMA_PLAIN_SCAN)
#undef SUMA_PLAIN_SCAN

struct ScanEntry {
    simd::Implementation implementation;
    BlockScan (*scan)(const char* data, const char* end, std::span<std::int32_t> numbers);
};

constexpr ScanEntry scan_table[] = {
#define SUMA_SCAN_ENTRY(name) {simd::Implementation::name, &scan_##name},
    SUMA_FOR_EACH_IMPLEMENTATION(SUMA_SCAN_ENTRY)
#undef SUMA_SCAN_ENTRY
};

}  // namespace

BlockScan scan_blocks(const char* data, const char* end, std::span<std::int32_t> numbers,
                      simd::Implementation implementation) {
    if (numbers.empty()) return {data, 0};
    for (const ScanEntry& entry : scan_table)
        if (entry.implementation == implementation) return entry.scan(data, end, numbers);
    std::abort();  // an implementation that the build lacks: no other would do silently
}

}  // namespace suma
