#pragma once

// The tests of a fast path run once for every implementation there is, as a
// GoogleTest parameter: an implementation that this build lacks or this CPU
// cannot run is skipped by name, so that a run shows what it covered.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "suma/simd/implementation.hpp"

namespace suma::simd {

// Names the implementation in GoogleTest's messages.
inline void PrintTo(Implementation implementation, std::ostream* out) {
    *out << name_of(implementation);
}

}  // namespace suma::simd

namespace suma::test {

inline std::vector<simd::Implementation> every_implementation() {
    std::vector<simd::Implementation> implementations;
    for (const simd::ImplementationInfo& info : simd::all_implementations)
        implementations.push_back(info.id);
    return implementations;
}

inline std::string implementation_name(
    const testing::TestParamInfo<simd::Implementation>& parameter) {
    return std::string(simd::name_of(parameter.param));
}

// A test of one implementation, skipped where it does not run.
class ImplementationTest : public testing::TestWithParam<simd::Implementation> {
protected:
    void SetUp() override {
        if (!simd::runs_here(GetParam()))
            GTEST_SKIP() << simd::name_of(GetParam())
                         << " is not in this build or this CPU cannot run it";
    }
    simd::Implementation implementation() const { return GetParam(); }
};

}  // namespace suma::test

// Runs the tests of the fixture once for every implementation.
#define SUMA_TEST_EVERY_IMPLEMENTATION(fixture)                                                  \
    INSTANTIATE_TEST_SUITE_P(, fixture, testing::ValuesIn(::suma::test::every_implementation()), \
                             ::suma::test::implementation_name)
