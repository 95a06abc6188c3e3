// The choice of implementation, as a pure function of the CPU's extensions:
// the feature sets of real CPUs, so that the test runs on any machine.

#include "simd/implementation.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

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
constexpr Implementation arm_built[] = {Implementation::neon, Implementation::fallback};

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

TEST(ChooseImplementation, TakesNeonOnArm) {
    EXPECT_EQ(choose_implementation(features({F::neon}), arm_built), Implementation::neon);
    EXPECT_EQ(choose_implementation(FeatureSet{}, arm_built), Implementation::fallback);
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
// predecessors' extensions and more, none of them NEON.
TEST(Implementations, NeedTheExtensionsOfTheirInstructionSets) {
    EXPECT_TRUE(
        info_of(Implementation::avx512).needs.contains(info_of(Implementation::avx2).needs));
    EXPECT_TRUE(info_of(Implementation::avx2).needs.contains(info_of(Implementation::sse2).needs));
    EXPECT_EQ(info_of(Implementation::avx512).needs, ice_lake);
    EXPECT_EQ(info_of(Implementation::avx2).needs, haswell);
    EXPECT_TRUE(info_of(Implementation::fallback).needs.empty());
    for (const ImplementationInfo& info : all_implementations)
        EXPECT_EQ(info.needs.has(F::neon), info.id == Implementation::neon) << info.name;
}

// The program's choice is one this CPU runs, and the best of those.
TEST(ActiveImplementation, IsTheBestThatRunsHere) {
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
