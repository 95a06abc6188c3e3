#pragma once

// The instruction sets whose versions of the vector code the tests run on
// this machine: every one the build has and the CPU runs, so that a test of a
// fast path tries all of its versions, not just the one the program picks.

#include <string>
#include <vector>

#include "instruction_set.hpp"

namespace suma::test {

inline std::vector<InstructionSet> instruction_sets_to_test() {
    std::vector<InstructionSet> sets;
    for (InstructionSet set :
         {InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512})
        if (runs_here(set)) sets.push_back(set);
    return sets;
}

inline std::string name_of(InstructionSet set) {
    switch (set) {
        case InstructionSet::avx512:
            return "AVX-512";
        case InstructionSet::avx2:
            return "AVX2";
        case InstructionSet::baseline:
            break;
    }
    return "plain";
}

}  // namespace suma::test
