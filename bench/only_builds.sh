# shellcheck shell=bash
# Sourced by bench/run.sh and bench/throughput.sh, from the top of the tree:
# the programs with the fast paths of one implementation only
# (SUMA_IMPLEMENTATIONS=IMPLEMENTATION), in build/bench/only-IMPLEMENTATION,
# which both scripts build alike and share.

# Prints the folder of the implementation's build.
only_build() { echo "build/bench/only-$1"; }

# Configures and builds the program of each implementation named.
build_only() {
  local implementation
  for implementation in "$@"; do
    cmake -S . -B "$(only_build "$implementation")" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DSUMA_IMPLEMENTATIONS="$implementation" >/dev/null
    cmake --build "$(only_build "$implementation")" --target suma >/dev/null
  done
}

# Succeeds where this CPU runs the implementation's program: a build limited
# to implementations that the CPU lacks exits 1 at start.
only_runs() { printf '1 2' | "$(only_build "$1")/suma" >/dev/null 2>&1; }
