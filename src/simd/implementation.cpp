/*
 * Answers what this CPU can run, from one detection made on first use and then reused.
 */
#include "suma/simd/implementation.hpp"

#include <cassert>

namespace suma::simd {

FeatureSet cpu_features() {
    // Static because detection can also reset the SVE vector length.
    static const FeatureSet features = detect_cpu_features();
    return features;
}

bool runs_here(Implementation implementation) {
    return is_built(implementation) && cpu_features().contains(info_of(implementation).needs);
}

Implementation active_implementation() {
    static const std::optional<Implementation> active = choose_implementation(cpu_features());
    assert(active.has_value());
    // Under NDEBUG the assert vanishes, and an empty choice yields fallback.
    return active.value_or(Implementation::fallback);
}

FeatureSet missing_features() { return missing_features(cpu_features(), built_implementations); }

}  // namespace suma::simd
