#include "suma/console/block_scan.hpp"

#include <cstdlib>

#include "console/block_scan_algorithm.hpp"
#include "console/block_scan_avx512.hpp"
#include "suma/simd/lanes.hpp"

namespace suma {
namespace {

// How each implementation takes the numbers of a block: one by one, but for
// AVX-512, which converts them together.
template <simd::Implementation>
struct BlockTake {
    using type = NumberByNumber;
};
#if SUMA_FAMILY_x86_64
template <>
struct BlockTake<simd::Implementation::avx512> {
    using type = BlockAtOnce;
};
#endif

// Each implementation's scan, in a function marked for its instruction set,
// into which every function it calls is inlined: its lanes' functions, which
// carry the same mark, can only be inlined here, not into the templates
// between.
#define SUMA_BLOCK_SCAN(name, target)                                                             \
    [[gnu::flatten]] target BlockScan scan_##name(const char* data, const char* end,              \
                                                  std::span<std::int32_t> numbers) {              \
        return scan_blocks_with<simd::Lanes<simd::Implementation::name>,                          \
                                BlockTake<simd::Implementation::name>::type>(data, end, numbers); \
    }
SUMA_FOR_EACH_IMPLEMENTATION(SUMA_BLOCK_SCAN)
#undef SUMA_BLOCK_SCAN

struct ScanEntry {
    simd::Implementation implementation;
    BlockScan (*scan)(const char* data, const char* end, std::span<std::int32_t> numbers);
};

constexpr ScanEntry scan_table[] = {
#define SUMA_SCAN_ENTRY(name, target) {simd::Implementation::name, &scan_##name},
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
