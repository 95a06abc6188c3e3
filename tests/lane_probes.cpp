// The probes of lane_probes.hpp over each implementation's lanes, in a unit
// built as it is and in one for each SVE vector length.

#include "lane_probes.hpp"

#include <cstdlib>
#include <utility>

#include "factor/base2_test.hpp"
#include "suma/simd/lanes.hpp"

namespace suma::test {
namespace SUMA_UNIT {
namespace {

// Stores every lane of v, in order.
template <class U32s>
[[gnu::always_inline]] inline void store_all(U32s v, std::uint32_t* dest) {
    // Asking for the first width lanes selects them all, so dest needs room for width values;
    // whatever lies after them in a longer array keeps what it held.
    v.store_selected(U32s::first_lanes(U32s::width), dest);
}

// The bit is a template argument of with_bit(), so no run-time loop can pass it: the fold expands
// to out[0] = with_bit<0>() and so on through the sequence.
template <class Bytes64, int... bit>
[[gnu::always_inline]] inline void store_bits(const Bytes64& bytes,
                                              std::array<std::uint64_t, 8>& out,
                                              std::integer_sequence<int, bit...>) {
    ((out[bit] = bytes.template with_bit<bit>()), ...);
}

// Inlined into the probe_ functions that the macro below makes, so that the body is compiled under
// their target. The mask results are appended, so out must come in fresh, or an earlier run's
// entries would stand in front.
template <class Lanes>
[[gnu::always_inline]] inline void probe(const ProbeInput& in, Probes& out) {
    using U32s = typename Lanes::U32s;
    constexpr std::size_t width = U32s::width;
    out.width = width;
    // Runs to max_width + 1 for every implementation, so counts above the width are asked for too:
    // 5 to 17 where a vector has 4 lanes.
    for (std::size_t count = 0; count < out.first_lanes.size(); ++count)
        out.first_lanes[count] = U32s::first_lanes(count).bits();
    for (std::size_t count = 0; count <= width; ++count)
        store_all(U32s::load_first(in.a.data(), count, sentinel), out.loaded[count].data());
    const U32s a = U32s::load(in.a.data()), b = U32s::load(in.b.data());
    for (unsigned bits : in.masks) {
        // A mask of exactly these lanes, from the lanes' own comparisons.
        std::array<std::uint32_t, max_width> chosen{};
        // The shift binds before the &, so lane i takes bit i: bits = 5 with 4 lanes gives 1, 0,
        // 1, 0 and selects lanes 0 and 2. Bits at or above the width are ignored.
        for (std::size_t i = 0; i < width; ++i) chosen[i] = bits >> i & 1;
        const auto mask = U32s::load(chosen.data()) == U32s::broadcast(1);
        std::array<std::uint32_t, max_width + 1> buffer;
        // A slot that no store touches still reads as the sentinel, the one past a full vector
        // included. Entry i of each result vector belongs to masks[i].
        buffer.fill(sentinel);
        out.stored_counts.push_back(a.store_selected(mask, buffer.data()));
        out.any_selected.push_back(simd::any_lane(mask));
        out.stored.push_back(buffer);
        // Filled again, as values left by store_selected() could pass for ones that
        // compress_store() wrote.
        buffer.fill(sentinel);
        out.compressed_counts.push_back(a.compress_store(mask, buffer.data()));
        out.compressed.push_back(buffer);
    }
    store_all(a + b, out.sum_lanes.data());
    store_all(a - b, out.difference.data());
    store_all(a * b, out.product.data());
    store_all(U32s::min(a, b), out.minimum.data());
    store_all(U32s::load(in.squares.data()).sqrt_truncated(), out.square_root.data());
    store_all(U32s::load(in.squares.data()).rounded_sqrt(), out.rounded_root.data());
    out.at_most = (a <= b).bits();
    out.at_least = (a >= b).bits();
    out.equal = (a == b).bits();
    out.sum = a.sum();
    const auto block = Lanes::Bytes64::load(in.block.data());
    for (int c = 0; c < 64; ++c) {
        out.equal_bytes[c] = block.equal_to(in.block[c]);
        // The pair is always two different positions: other_byte(c) equals c only if 6c + 1 is a
        // multiple of 64, and it is odd.
        out.either_bytes[c] = block.equal_to_either(in.block[c], in.block[other_byte(c)]);
        // The casts wrap modulo 256, so the bounds cover the whole range of a byte: c = 10 asks
        // for 40 to 49, c = 63 for the bytes 252 and 5.
        out.between_bytes[c] =
            block.between(static_cast<char>(c * 4), static_cast<char>(c * 4 + 9));
    }
    // Decided at compile time, so lanes without the option need no lookup_nibbles() at all; for
    // them the flag stays false and the bits zero.
    if constexpr (Lanes::options.nibble_lookup) {
        out.looks_up_nibbles = true;
        store_bits(block.lookup_nibbles(in.by_high, in.by_low), out.looked_up_bits,
                   std::make_integer_sequence<int, 8>{});
    }
    // The pointer stays on the last digit while the length grows backwards from it: length 3
    // converts the run's final three digits. Entry 0 is never written and stays 0.
    const char* const last_digit = &in.digit_run.back();
    for (int length = 1; length <= max_digits; ++length)
        out.digits_values[static_cast<std::size_t>(length)] =
            Lanes::Bytes64::value_of_digits(last_digit, length);
}

// Compares the whole vector with one expected value at a time and keeps only that lane's bit.
// Lanes 5, 7 against expected 5, 9 give 1: lane 0 holds its value, lane 1 does not. A full match
// is a result with the lowest width bits set.
template <class U64s>
[[gnu::always_inline]] inline unsigned lanes_holding(U64s v, const Lanes64& expected) {
    unsigned holding = 0;
    for (std::size_t i = 0; i < U64s::width; ++i)
        holding |= ((v == U64s::broadcast(expected[i])).bits() >> i & 1u) << i;
    return holding;
}

template <class Lanes>
[[gnu::always_inline]] inline void probe_64(const Probe64Input& in, Probe64Output& out) {
    using U64s = typename Lanes::U64s;
    const U64s high_half = U64s::broadcast(32);
    // The inputs are 32-bit, so each 64-bit lane is put together from two halves: low 5 and high 2
    // make 2 * 2^32 + 5.
    const U64s a =
        U64s::load_widened(in.a_low.data()) + (U64s::load_widened(in.a_high.data()) << high_half);
    const U64s b =
        U64s::load_widened(in.b_low.data()) + (U64s::load_widened(in.b_high.data()) << high_half);
    // The input arrays have max_width_64 entries, and a wider vector would read past their ends.
    static_assert(U64s::width <= max_width_64);
    out.width = U64s::width;
    out.sum = lanes_holding(a + b, in.sum);
    out.difference = lanes_holding(a - b, in.difference);
    out.bit_and = lanes_holding(a & b, in.bit_and);
    out.shifted_left = lanes_holding(a << U64s::load_widened(in.counts.data()), in.shifted_left);
    // One count for all lanes, unlike the left shift above, which takes a count for each lane.
    out.shifted_right = lanes_holding(a >> in.shift, in.shifted_right);
    out.product_u32 = lanes_holding(U64s::mul_u32(a, b), in.product_u32);
    out.product_i32 = lanes_holding(U64s::mul_i32(a, b), in.product_i32);
    out.gathered = lanes_holding(
        U64s::gather(in.table.data(), U64s::load_widened(in.indices.data())), in.gathered);
    out.low_signed = lanes_holding(a.low_signed(), in.low_signed);
    // The moduli must be odd, since an even number has no inverse modulo 2^32 for the step below.
    const U64s n = U64s::load_widened(in.moduli.data());
    out.two_to_32_plus = lanes_holding(
        U64s::two_to_32_plus_mod(n, U64s::load_widened(in.powers.data())), in.two_to_32_plus);
    out.equal = (a == b).bits();
    out.greater = (a > b).bits();
    out.selected = lanes_holding(U64s::select(a > b, a, b), in.selected);
    out.sum_of_a = a.sum();
    // The base-2 test's step, whole where the layer has it: a, its low half
    // signed, as the residue, b's lowest bit as the doubling.
    const U64s inverse = inverse_mod_2_32(n);
    // Only the low half is compared, as the inverse is defined modulo 2^32; square_step() below
    // still gets the lanes unmasked.
    out.inverse = lanes_holding(inverse & U64s::broadcast(0xFFFFFFFF), in.inverse);
    out.step = lanes_holding(square_step<Lanes>(a.low_signed(), b & U64s::broadcast(1), n, inverse),
                             in.step);
}

// Makes one plain function for each layer, with the layer's target in front: the name avx2 would
// give probe_avx2 over simd::Lanes<simd::Implementation::avx2>.
#define SUMA_LANE_PROBE(name, target)                             \
    target void probe_##name(const ProbeInput& in, Probes& out) { \
        probe<simd::Lanes<simd::Implementation::name>>(in, out);  \
    }
SUMA_FOR_EACH_LANE_LAYER(SUMA_LANE_PROBE)
#undef SUMA_LANE_PROBE

#define SUMA_LANE_PROBE_64(name, target)                                      \
    target void probe_64_##name(const Probe64Input& in, Probe64Output& out) { \
        probe_64<simd::Lanes<simd::Implementation::name>>(in, out);           \
    }
SUMA_FOR_EACH_LANE_LAYER(SUMA_LANE_PROBE_64)
#undef SUMA_LANE_PROBE_64

}  // namespace

// Returns whether the unit has the implementation's lanes, and if so probes
// them.
bool unit_probes(simd::Implementation implementation, const ProbeInput& in, Probes& out) {
// One test for each layer of the same list that made the probe_ functions, so each call has its
// definition. Without a match out is left untouched, which lets run_probes() hand it on to another
// unit.
#define SUMA_LANE_PROBE_CASE(name, target)              \
    if (implementation == simd::Implementation::name) { \
        probe_##name(in, out);                          \
        return true;                                    \
    }
    SUMA_FOR_EACH_LANE_LAYER(SUMA_LANE_PROBE_CASE)
#undef SUMA_LANE_PROBE_CASE
    return false;
}

// Keeps the same contract as unit_probes(): false means that nothing was probed and out is
// unchanged.
bool unit_probe_64(simd::Implementation implementation, const Probe64Input& in,
                   Probe64Output& out) {
#define SUMA_LANE_PROBE_64_CASE(name, target)           \
    if (implementation == simd::Implementation::name) { \
        probe_64_##name(in, out);                       \
        return true;                                    \
    }
    SUMA_FOR_EACH_LANE_LAYER(SUMA_LANE_PROBE_64_CASE)
#undef SUMA_LANE_PROBE_64_CASE
    return false;
}

}  // namespace SUMA_UNIT

#if !defined(SUMA_SVE_BITS)
// Declares what the units built for one SVE length define in their own namespaces, so the
// signatures must match those above. The #if keeps this and the two functions below out of those
// units, where they would be defined again at link time.
#define SUMA_DECLARE_SVE_UNIT(bits)                                                               \
    namespace sve##bits {                                                                         \
        bool unit_probes(simd::Implementation implementation, const ProbeInput& in, Probes& out); \
        bool unit_probe_64(simd::Implementation implementation, const Probe64Input& in,           \
                           Probe64Output& out);                                                   \
    }
SUMA_SVE_LENGTHS(SUMA_DECLARE_SVE_UNIT)
#undef SUMA_DECLARE_SVE_UNIT

// The probes of the unit built as it is, or else those of the unit of this
// CPU's SVE vector length.
Probes run_probes(simd::Implementation implementation, const ProbeInput& in) {
    Probes out;
    if (any_length::unit_probes(implementation, in, out)) return out;
// The length is compared first, so a unit built for another one is never entered: at 256 bits only
// sve256::unit_probes() is called.
#define SUMA_PROBES_OF_SVE_UNIT(bits)                                                         \
    if (simd::sve_vector_bits() == (bits) && sve##bits::unit_probes(implementation, in, out)) \
        return out;
    SUMA_SVE_LENGTHS(SUMA_PROBES_OF_SVE_UNIT)
#undef SUMA_PROBES_OF_SVE_UNIT
    std::abort();  // lanes that the build lacks or this CPU cannot run
}

Probe64Output run_probe_64(simd::Implementation implementation, const Probe64Input& in) {
    Probe64Output out;
    // The same search as in run_probes(): the unit without a fixed length first, then the one of
    // this CPU's length, and an abort where neither has the lanes.
    if (any_length::unit_probe_64(implementation, in, out)) return out;
#define SUMA_PROBES_OF_SVE_UNIT(bits)                                                           \
    if (simd::sve_vector_bits() == (bits) && sve##bits::unit_probe_64(implementation, in, out)) \
        return out;
    SUMA_SVE_LENGTHS(SUMA_PROBES_OF_SVE_UNIT)
#undef SUMA_PROBES_OF_SVE_UNIT
    std::abort();
}
#endif

}  // namespace suma::test
