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

// Returns why the implementation does not run here, or an empty string if it
// does.
inline std::string why_not_run(simd::Implementation implementation) {
    if (!simd::is_built(implementation))
        return std::string(simd::name_of(implementation)) + " is not in this build";
    if (!simd::runs_here(implementation))
        return "this CPU cannot run " + std::string(simd::name_of(implementation));
    return {};
}

// Returns, in words, which implementations this test program runs, which of
// those built this CPU cannot run, and which are not in the build.
inline std::string implementations_summary() {
    std::string run, cannot, absent;
    for (const simd::ImplementationInfo& info : simd::all_implementations) {
        std::string& list = !simd::is_built(info.id)   ? absent
                            : simd::runs_here(info.id) ? run
                                                       : cannot;
        list += (list.empty() ? "" : ", ") + std::string(info.name);
    }
    auto words = [](const std::string& list) { return list.empty() ? std::string("none") : list; };
    return "implementations run: " + words(run) +
           "; built, but this CPU cannot run: " + words(cannot) +
           "; not in this build: " + words(absent);
}

// A test of one implementation, skipped where it does not run.
class ImplementationTest : public testing::TestWithParam<simd::Implementation> {
protected:
    void SetUp() override {
        if (const std::string why = why_not_run(GetParam()); !why.empty()) GTEST_SKIP() << why;
    }
    simd::Implementation implementation() const { return GetParam(); }
};

}  // namespace suma::test

// Runs the tests of the fixture once for every implementation.
#define SUMA_TEST_EVERY_IMPLEMENTATION(fixture)                                                  \
    INSTANTIATE_TEST_SUITE_P(, fixture, testing::ValuesIn(::suma::test::every_implementation()), \
                             ::suma::test::implementation_name)
