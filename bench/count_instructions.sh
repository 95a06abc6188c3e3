#!/usr/bin/env bash
# Counts the instructions that the 64-bit Arm program executes per number,
# under qemu-user, beside an earlier revision's program built the same way:
# a count that does not drift as timings do, and the only figure for NEON on
# a machine without Arm hardware.
#
#   bench/count_instructions.sh [REVISION [PROGRAM [EARLIER_PROGRAM]]]
#   bench/count_instructions.sh --sve [PROGRAM]
#
# REVISION (default a6e0198, release 1.1.0) is built from git with its own
# aarch64 preset under build/count/; PROGRAM (default build/aarch64/suma,
# built with the aarch64 preset) and EARLIER_PROGRAM are taken as they are
# when given. For each input kind the programs run on 200 and on 2,200
# numbers under a CPU without SVE (-cpu max,sve=off), where this tree runs
# neon as the earlier ones do, with qemu translating one instruction per block
# (-singlestep) and logging every block it executes unchained (-d
# exec,nochain), so each line of the log is one instruction; the start, the
# prompt and the exit cancel out of the per-number count
# (count(2200) - count(200)) / 2000.
# Prints a markdown table of the per-number counts and their ratio. With
# --sve it compares one program with itself instead: its sve implementation
# under a CPU with SVE of each vector length that it is built for beside its
# neon under the same CPU without SVE (-cpu max,sve=off).
set -euo pipefail
# A command that fails inside $(...) fails the substitution too: the counts
# and totals below are all taken that way.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
sve_lengths=()
if [[ ${1:-} == --sve ]]; then
  sve_lengths=(128 256 512)
  shift
  set -- "" "$@"
fi
revision=${1:-a6e0198}
program=${2:-}
earlier_program=${3:-}
kinds=(random primes products small)
neon_cpu=max,sve=off
few=200
many=2200
work=build/count

for tool in qemu-aarch64 aarch64-linux-gnu-g++ git; do
  command -v "$tool" >/dev/null || { echo "count_instructions.sh: needs $tool (apt-get install -y qemu-user g++-aarch64-linux-gnu git)" >&2; exit 1; }
done
mkdir -p "$work"

if [[ -z $program ]]; then
  cmake --preset aarch64 >/dev/null
  cmake --build --preset aarch64 --target suma >/dev/null
  program=build/aarch64/suma
fi
if [[ -z $earlier_program && ${#sve_lengths[@]} == 0 ]]; then
  source_dir=$work/revision-$revision
  if [[ ! -x $source_dir/build/aarch64/suma ]]; then
    rm -rf "$source_dir"
    mkdir -p "$source_dir"
    git archive "$revision" | tar -x -C "$source_dir"
    (cd "$source_dir" && cmake --preset aarch64 >/dev/null && cmake --build --preset aarch64 --target suma >/dev/null)
  fi
  earlier_program=$source_dir/build/aarch64/suma
fi

# The inputs do not depend on the machine that writes them: the host's
# make_input serves.
make_input=build/bench/bench/make_input
if [[ ! -x $make_input ]]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target make_input >/dev/null
fi

# Prints the number of instructions the program executes on the input under
# the CPU (qemu's -cpu, max by default); fails if the program does not exit 0.
instructions() {
  local prog=$1 input=$2 cpu=${3:-max} log
  log=$(mktemp "$work/log.XXXXXX")
  qemu-aarch64 -cpu "$cpu" -singlestep -d exec,nochain -D "$log" "$prog" < "$input" > /dev/null ||
    { rm -f "$log"; return 1; }
  grep -c '^Trace ' "$log"
  rm -f "$log"
}

# Prints (count(many) - count(few)) / (many - few) for the program and kind
# under the CPU.
per_number() {
  local prog=$1 kind=$2 cpu=${3:-max} counts=()
  for size in "$few" "$many"; do
    counts+=("$(instructions "$prog" "$work/$kind-$size.txt" "$cpu")")
  done
  awk -v a="${counts[0]}" -v b="${counts[1]}" -v n=$((many - few)) 'BEGIN { printf "%.0f", (b - a) / n }'
}

total_of() { qemu-aarch64 -cpu "${3:-max}" "$1" < "$2" | sed 's/.*suma=//'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Stops the script, saying "DISAGREEMENT on INPUT", unless the program under
# the CPU and the other program under the other CPU print the same total on
# both inputs of the kind.
check_totals() {
  local kind=$1 prog=$2 cpu=$3 other=$4 other_cpu=$5 disagreement=$6 input total other_total
  for size in "$few" "$many"; do
    input=$work/$kind-$size.txt
    total=$(total_of "$prog" "$input" "$cpu")
    other_total=$(total_of "$other" "$input" "$other_cpu")
    [[ -n $total && $total == "$other_total" ]] || { echo "$disagreement on $input" >&2; exit 1; }
  done
}

make_inputs() {
  local kind=$1
  for size in "$few" "$many"; do
    input=$work/$kind-$size.txt
    [[ -s $input ]] || "$make_input" "$kind" "$size" > "$input"
  done
}

if ((${#sve_lengths[@]} > 0)); then
  echo "Instructions executed per number by the 64-bit Arm program under qemu-aarch64, sve beside neon"
  echo "$(qemu-aarch64 --version | head -n 1 | sed 's/ (.*//'), (count($many) - count($few)) / $((many - few)):"
  echo
  header="| input | neon |" rule="| --- | ---: |"
  for bits in "${sve_lengths[@]}"; do
    header+=" sve, $bits bits | / neon |"
    rule+=" ---: | ---: |"
  done
  echo "$header"
  echo "$rule"
  for kind in "${kinds[@]}"; do
    make_inputs "$kind"
    neon_count=$(per_number "$program" "$kind" "$neon_cpu")
    row="| $kind | $neon_count |"
    for bits in "${sve_lengths[@]}"; do
      cpu=max,sve$bits=on
      check_totals "$kind" "$program" "$cpu" "$program" "$neon_cpu" "sve at $bits bits disagrees with neon"
      count=$(per_number "$program" "$kind" "$cpu")
      row+=" $count | $(ratio "$count" "$neon_count") |"
    done
    echo "$row"
  done
  exit 0
fi

echo "Instructions executed per number by the 64-bit Arm program under qemu-aarch64 -cpu $neon_cpu"
echo "$(qemu-aarch64 --version | head -n 1 | sed 's/ (.*//'), (count($many) - count($few)) / $((many - few)):"
echo
echo "| input | $revision | this tree | this tree / $revision |"
echo "| --- | ---: | ---: | ---: |"
for kind in "${kinds[@]}"; do
  make_inputs "$kind"
  check_totals "$kind" "$program" "$neon_cpu" "$earlier_program" "$neon_cpu" "$revision disagrees"
  earlier_count=$(per_number "$earlier_program" "$kind" "$neon_cpu")
  count=$(per_number "$program" "$kind" "$neon_cpu")
  echo "| $kind | $earlier_count | $count | $(ratio "$count" "$earlier_count") |"
done
