// The choice of implementation, as a pure function of the CPU's extensions:
// the feature sets of real CPUs, so that the test runs on any machine.

#include "suma/simd/implementation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "implementations.hpp"

#if SUMA_BUILT_sve
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace suma::simd {
namespace {

FeatureSet features(std::initializer_list<Feature> list) {
    FeatureSet set;
    for (Feature feature : list) set = set.with(feature);
    return set;
}

using F = Feature;
const FeatureSet haswell = features({F::sse2, F::popcnt, F::lzcnt, F::avx2, F::bmi, F::bmi2});
const FeatureSet skylake_x =
    features({F::sse2, F::popcnt, F::lzcnt, F::avx2, F::bmi, F::bmi2, F::avx512f, F::avx512bw,
              F::avx512vl, F::avx512dq, F::avx512cd});
const FeatureSet ice_lake = skylake_x.with(F::avx512vbmi).with(F::avx512vbmi2);

constexpr Implementation x86_built[] = {Implementation::avx512, Implementation::avx2,
                                        Implementation::sse2, Implementation::fallback};
constexpr Implementation arm_built[] = {Implementation::sve, Implementation::neon,
                                        Implementation::fallback};
const FeatureSet sve_cpu = features({F::neon, F::sve});

TEST(ChooseImplementation, TakesTheBestThatTheCpuRuns) {
    struct Case {
        const char* cpu;
        FeatureSet features;
        Implementation expected;
    };
    const Case cases[] = {
        {"Ice Lake, Zen 4", ice_lake, Implementation::avx512},
        {"Skylake-X: no VBMI", skylake_x, Implementation::avx2},
        {"Cannon Lake: VBMI, no VBMI2", skylake_x.with(F::avx512vbmi), Implementation::avx2},
        {"Haswell, Zen 1 to 3", haswell, Implementation::avx2},
        {"Haswell without LZCNT", haswell.without(F::lzcnt), Implementation::sse2},
        {"AVX2 without BMI2", haswell.without(F::bmi2), Implementation::sse2},
        {"Pentium Gold: BMI, no AVX2", haswell.without(F::avx2), Implementation::sse2},
        {"AVX-512 but no BMI", ice_lake.without(F::bmi), Implementation::sse2},
        {"Nehalem", features({F::sse2, F::popcnt}), Implementation::sse2},
        {"no SSE2 (a 32-bit x86)", FeatureSet{}, Implementation::fallback},
        {"NEON on x86: ignored", features({F::neon}), Implementation::fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_implementation(c.features, x86_built), c.expected) << c.cpu;
}

// The build's own table, whatever order it has, picks on each CPU the
// implementation with the widest vectors that the CPU runs, where the build
// has it; and where every better one is left out, the best that is left.
TEST(ChooseImplementation, TheBuildsTablePicksTheFastestThatTheCpuRuns) {
    const FeatureSet nehalem = features({F::sse2, F::popcnt});
    struct Case {
        const char* cpu;
        FeatureSet features;
        Implementation fastest;
    };
    const Case cases[] = {
        {"Ice Lake, Zen 4", ice_lake, Implementation::avx512},
        {"Skylake-X", skylake_x, Implementation::avx2},
        {"Haswell", haswell, Implementation::avx2},
        {"Nehalem", nehalem, Implementation::sse2},
        {"64-bit Arm with SVE", sve_cpu, Implementation::sve},
        {"64-bit Arm", features({F::neon}), Implementation::neon},
        {"none of the extensions", FeatureSet{}, Implementation::fallback},
    };
    std::size_t checked = 0;
    for (const Case& c : cases) {
        if (!is_built(c.fastest)) continue;  // another processor's
        EXPECT_EQ(choose_implementation(c.features), c.fastest) << c.cpu;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

TEST(ChooseImplementation, TakesSveThenNeonOnArm) {
    EXPECT_EQ(choose_implementation(sve_cpu, arm_built), Implementation::sve);
    EXPECT_EQ(choose_implementation(features({F::neon}), arm_built), Implementation::neon);
    EXPECT_EQ(choose_implementation(FeatureSet{}, arm_built), Implementation::fallback);
    // SVE without NEON is no 64-bit Arm: nothing but the fallback.
    EXPECT_EQ(choose_implementation(features({F::sve}), arm_built), Implementation::fallback);
}

// A vector length that the build has no lanes for runs the longest built
// below it, or none.
TEST(SveLengthFor, TakesTheLongestBuiltUpToTheVectorLength) {
    constexpr unsigned all_three[] = {128, 256, 512};
    constexpr unsigned longer_two[] = {256, 512};
    const struct {
        unsigned vector_bits;
        std::span<const unsigned> built;
        std::optional<unsigned> expected;
    } cases[] = {
        {128, all_three, 128}, {256, all_three, 256},  {384, all_three, 256},
        {512, all_three, 512}, {640, all_three, 512},  {2048, all_three, 512},
        {128, longer_two, {}}, {384, longer_two, 256}, {1024, longer_two, 512},
        {512, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sve_length_for(c.vector_bits, c.built), c.expected) << c.vector_bits;
}

// A build limited to one implementation runs on none of the CPUs that lack
// one of its extensions.
TEST(ChooseImplementation, FindsNoneWhereABuildOfOneCannotRun) {
    constexpr Implementation avx512_only[] = {Implementation::avx512};
    EXPECT_EQ(choose_implementation(ice_lake, avx512_only), Implementation::avx512);
    EXPECT_EQ(choose_implementation(skylake_x, avx512_only), std::nullopt);
    EXPECT_EQ(skylake_x.missing(info_of(Implementation::avx512).needs),
              features({F::avx512vbmi, F::avx512vbmi2}));
    constexpr Implementation avx2_only[] = {Implementation::avx2};
    EXPECT_EQ(choose_implementation(haswell.without(F::lzcnt), avx2_only), std::nullopt);
}

// Each implementation needs what its instruction set has: every x86 one its
// predecessors' extensions and more, none of them NEON; SVE NEON's and SVE.
TEST(Implementations, NeedTheExtensionsOfTheirInstructionSets) {
    EXPECT_TRUE(
        info_of(Implementation::avx512).needs.contains(info_of(Implementation::avx2).needs));
    EXPECT_TRUE(info_of(Implementation::avx2).needs.contains(info_of(Implementation::sse2).needs));
    EXPECT_EQ(info_of(Implementation::avx512).needs, ice_lake);
    EXPECT_EQ(info_of(Implementation::avx2).needs, haswell);
    EXPECT_TRUE(info_of(Implementation::fallback).needs.empty());
    EXPECT_EQ(info_of(Implementation::sve).needs, sve_cpu);
    for (const ImplementationInfo& info : all_implementations) {
        const bool arm = info.id == Implementation::neon || info.id == Implementation::sve;
        EXPECT_EQ(info.needs.has(F::neon), arm) << info.name;
        EXPECT_EQ(info.needs.has(F::sve), info.id == Implementation::sve) << info.name;
    }
}

TEST(MissingFeatures, NamesWhatTheLeastDemandingCandidateLacks) {
    constexpr Implementation avx512_then_avx2[] = {Implementation::avx512, Implementation::avx2};
    EXPECT_TRUE(missing_features(ice_lake, avx512_then_avx2).empty());
    EXPECT_TRUE(missing_features(haswell, avx512_then_avx2).empty());
    EXPECT_EQ(missing_features(haswell.without(F::bmi2).without(F::lzcnt), avx512_then_avx2),
              features({F::bmi2, F::lzcnt}));
    EXPECT_EQ(missing_features(FeatureSet{}, avx512_then_avx2),
              info_of(Implementation::avx2).needs);
    EXPECT_TRUE(missing_features(FeatureSet{}, x86_built).empty());
}

constexpr std::uint32_t xsave = 1u << 26, osxsave = 1u << 27;  // CPUID leaf 1, ECX

// CPUID leaf 1, 7 and 0x80000001 bits, each alone, name their extension, and
// the wide ones only where the system saves their registers.
TEST(X86Features, ReadEachBitOfCpuid) {
    constexpr std::uint64_t avx_state = 0x07, avx512_state = 0xE7, sse_state = 0x03;
    struct Case {
        std::uint32_t X86Cpuid::*reg;
        unsigned bit;
        Feature feature;
        std::uint64_t needs_state;
    };
    const Case cases[] = {
        {&X86Cpuid::leaf1_edx, 26, F::sse2, 0},
        {&X86Cpuid::leaf1_ecx, 23, F::popcnt, 0},
        {&X86Cpuid::extended_ecx, 5, F::lzcnt, 0},
        {&X86Cpuid::leaf7_ebx, 3, F::bmi, 0},
        {&X86Cpuid::leaf7_ebx, 8, F::bmi2, 0},
        {&X86Cpuid::leaf7_ebx, 5, F::avx2, avx_state},
        {&X86Cpuid::leaf7_ebx, 16, F::avx512f, avx512_state},
        {&X86Cpuid::leaf7_ebx, 17, F::avx512dq, avx512_state},
        {&X86Cpuid::leaf7_ebx, 28, F::avx512cd, avx512_state},
        {&X86Cpuid::leaf7_ebx, 30, F::avx512bw, avx512_state},
        {&X86Cpuid::leaf7_ebx, 31, F::avx512vl, avx512_state},
        {&X86Cpuid::leaf7_ecx, 1, F::avx512vbmi, avx512_state},
        {&X86Cpuid::leaf7_ecx, 6, F::avx512vbmi2, avx512_state},
    };
    for (const Case& c : cases) {
        for (std::uint64_t state : {sse_state, avx_state, avx512_state}) {
            X86Cpuid cpuid;
            cpuid.leaf1_ecx = osxsave;
            cpuid.*c.reg |= 1u << c.bit;
            cpuid.saved_state = state;
            const bool usable = (state & c.needs_state) == c.needs_state;
            EXPECT_EQ(x86_features(cpuid).has(c.feature), usable)
                << name_of(c.feature) << " with the system saving " << state;
            EXPECT_TRUE(x86_features(cpuid).without(c.feature).empty())
                << name_of(c.feature) << " alone";
        }
    }
    X86Cpuid everything{~0u, ~0u, ~0u, ~0u, ~0u, avx512_state};
    EXPECT_EQ(x86_features(everything), ice_lake);
}

// The wide registers only where the operating system has enabled XSAVE for
// programs (OSXSAVE), which alone makes the saved state known: XSAVE in the
// CPU is not enough, and the state must hold every register the extension
// uses.
TEST(X86Features, NeedTheOperatingSystemsRegisterState) {
    constexpr std::uint32_t avx2 = 1u << 5, avx512f = 1u << 16;
    struct Case {
        const char* what;
        std::uint64_t saved_state;
        std::uint32_t leaf1_ecx;
        bool avx2, avx512f;
    };
    const Case cases[] = {
        {"OSXSAVE, every state saved", 0xE7, osxsave, true, true},
        {"XSAVE but not OSXSAVE", 0xE7, xsave, false, false},
        {"neither", 0xE7, 0, false, false},
        {"OSXSAVE and XSAVE", 0xE7, xsave | osxsave, true, true},
        {"no AVX state", 0x03, osxsave, false, false},
        {"no SSE state", 0xE5, osxsave, false, false},
        {"AVX state only", 0x07, osxsave, true, false},
        {"no upper halves of ZMM0-15", 0xA7, osxsave, true, false},
        {"no ZMM16-31", 0x67, osxsave, true, false},
        {"no mask registers", 0xC7, osxsave, true, false},
    };
    for (const Case& c : cases) {
        X86Cpuid cpuid;
        cpuid.leaf1_ecx = c.leaf1_ecx;
        cpuid.leaf7_ebx = avx2 | avx512f;
        cpuid.saved_state = c.saved_state;
        const FeatureSet found = x86_features(cpuid);
        EXPECT_EQ(found.has(F::avx2), c.avx2) << c.what;
        EXPECT_EQ(found.has(F::avx512f), c.avx512f) << c.what;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// This CPU's extensions as the compiler's own check finds them (which knows
// no LZCNT in clang).
TEST(DetectCpuFeatures, AgreesWithTheCompiler) {
    __builtin_cpu_init();
    const FeatureSet detected = detect_cpu_features();
    const struct {
        Feature feature;
        bool supported;
    } checks[] = {
        {F::sse2, __builtin_cpu_supports("sse2") != 0},
        {F::popcnt, __builtin_cpu_supports("popcnt") != 0},
        {F::bmi, __builtin_cpu_supports("bmi") != 0},
        {F::bmi2, __builtin_cpu_supports("bmi2") != 0},
        {F::avx2, __builtin_cpu_supports("avx2") != 0},
        {F::avx512f, __builtin_cpu_supports("avx512f") != 0},
        {F::avx512bw, __builtin_cpu_supports("avx512bw") != 0},
        {F::avx512vl, __builtin_cpu_supports("avx512vl") != 0},
        {F::avx512dq, __builtin_cpu_supports("avx512dq") != 0},
        {F::avx512cd, __builtin_cpu_supports("avx512cd") != 0},
        {F::avx512vbmi, __builtin_cpu_supports("avx512vbmi") != 0},
        {F::avx512vbmi2, __builtin_cpu_supports("avx512vbmi2") != 0},
#if !defined(__clang__)
        {F::lzcnt, __builtin_cpu_supports("lzcnt") != 0},
#endif
    };
    for (const auto& check : checks)
        EXPECT_EQ(detected.has(check.feature), check.supported) << name_of(check.feature);
}
#endif

#if SUMA_BUILT_sve
// SVE where the kernel says the CPU has it, as every length from 128 bits on
// has a built one at or below it; its vector length then one of those built,
// as the kernel has it too.
TEST(DetectCpuFeatures, FindsSveAtABuiltLength) {
    const bool has_sve = (getauxval(AT_HWCAP) & HWCAP_SVE) != 0;
    ASSERT_EQ(cpu_features().has(F::sve), has_sve);
    if (!has_sve) {
        EXPECT_EQ(sve_vector_bits(), 0u);
        GTEST_SKIP() << "this CPU has no SVE";
    }
    const unsigned bits = sve_vector_bits();
    EXPECT_NE(std::find(sve_lengths.begin(), sve_lengths.end(), bits), sve_lengths.end()) << bits;
    EXPECT_EQ(8u * static_cast<unsigned>(prctl(PR_SVE_GET_VL) & PR_SVE_VL_LEN_MASK), bits);
    EXPECT_EQ(detect_cpu_features(), cpu_features());  // once more, at the length set
}
#endif

// The program's choice is one this CPU runs, and the best of those. The test
// says which implementations the tests of the fast paths run here.
TEST(ActiveImplementation, IsTheBestThatRunsHere) {
    RecordProperty("implementations", test::implementations_summary());
    std::printf("%s\n", test::implementations_summary().c_str());
    const Implementation active = active_implementation();
    EXPECT_TRUE(runs_here(active));
    for (Implementation built : built_implementations) {
        if (built == active) break;
        EXPECT_FALSE(runs_here(built)) << name_of(built);
    }
    EXPECT_TRUE(missing_features().empty());
}

}  // namespace
}  // namespace suma::simd
