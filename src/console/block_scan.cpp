#include "suma/console/block_scan.hpp"

#include <cstdlib>

#include "console/block_scan_algorithm.hpp"
#include "console/block_scan_avx512.hpp"
#include "suma/simd/lanes.hpp"

namespace suma {
namespace SUMA_UNIT {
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
SUMA_FOR_EACH_LANE_LAYER(SUMA_BLOCK_SCAN)
#undef SUMA_BLOCK_SCAN

}  // namespace

using Scan = BlockScan (*)(const char* data, const char* end, std::span<std::int32_t> numbers);

namespace {

struct ScanEntry {
    simd::Implementation implementation;
    Scan scan;
};

constexpr ScanEntry scan_table[] = {
#define SUMA_SCAN_ENTRY(name, target) {simd::Implementation::name, &scan_##name},
    SUMA_FOR_EACH_LANE_LAYER(SUMA_SCAN_ENTRY)
#undef SUMA_SCAN_ENTRY
    // Without a scan: no table is empty, even a unit's without lanes.
    {simd::Implementation::fallback, nullptr},
};

}  // namespace

// Returns the unit's scan of the implementation, or nullptr where the unit
// lacks it.
Scan unit_scan(simd::Implementation implementation) {
    for (const ScanEntry& entry : scan_table)
        if (entry.implementation == implementation) return entry.scan;
    return nullptr;
}

}  // namespace SUMA_UNIT

#if !defined(SUMA_SVE_BITS)
#define SUMA_DECLARE_SVE_UNIT(bits)                                      \
    namespace sve##bits {                                                \
        any_length::Scan unit_scan(simd::Implementation implementation); \
    }
SUMA_SVE_LENGTHS(SUMA_DECLARE_SVE_UNIT)
#undef SUMA_DECLARE_SVE_UNIT

namespace {

// The scan of the unit built as it is, or else that of the unit of this
// CPU's SVE vector length.
any_length::Scan scan_of(simd::Implementation implementation) {
    if (const any_length::Scan scan = any_length::unit_scan(implementation)) return scan;
#define SUMA_SCAN_OF_SVE_UNIT(bits)        \
    if (simd::sve_vector_bits() == (bits)) \
        if (const any_length::Scan scan = sve##bits::unit_scan(implementation)) return scan;
    SUMA_SVE_LENGTHS(SUMA_SCAN_OF_SVE_UNIT)
#undef SUMA_SCAN_OF_SVE_UNIT
    std::abort();  // an implementation that the build lacks: no other would do silently
}

}  // namespace

BlockScan scan_blocks(const char* data, const char* end, std::span<std::int32_t> numbers,
                      simd::Implementation implementation) {
    if (numbers.empty()) return {data, 0};
    return scan_of(implementation)(data, end, numbers);
}
#endif

}  // namespace suma
