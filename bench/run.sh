#!/usr/bin/env bash
# Times suma on generated inputs beside wc -l (the floor), an earlier
# revision of suma, the straightforward baseline program and GNU factor;
# checks that they all agree on every total, and writes a markdown table of
# medians and ratios and a log-log plot.
#
#   bench/run.sh [RUNS [REVISION]]
#   bench/run.sh bands [RUNS [REVISION]]
#
# RUNS (default 5) is how many times each command runs on each input.
# REVISION (default 40082e0, release 1.0.0) is built from git beside the
# working tree; it and suma run in alternation, and the ratio reported is the
# median over the runs of its time divided by suma's in the same pair.
# Results go to bench/results/: latest.md and timings.png, and bands.md from
# the band sweep, which the first form runs last and the second runs alone:
# products p * q with q among the largest primes up to 2^31 / p, in bands of
# p, timed beside REVISION and 1.0.0.
# With BENCH_CPU set (a CPU number), every timing runs pinned to that CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
bands_only=false
if [[ ${1:-} == bands ]]; then
  bands_only=true
  shift
fi
runs=${1:-5}
revision=${2:-40082e0}
release_1_0_0=40082e0
results=bench/results
data=build/bench/data
mkdir -p "$results" "$data"

tools=(factor awk git)
$bands_only || tools+=(gnuplot /usr/bin/time)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "run.sh: needs $tool (apt-get install -y gnuplot-nox coreutils gawk git time)" >&2; exit 1; }
done

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
suma=build/bench/suma
baseline=build/bench/bench/baseline
make_input=build/bench/bench/make_input
time_run=build/bench/bench/time_run

# An earlier revision, built as a plain Release program with its own options
# in build/bench/revision-REVISION/VARIANT: default with its vector code as it
# picks it, x86-64 for plain x86-64 only, avx2 and avx512 for those only
# (where it has SUMA_VECTOR_TARGET, 1.1.0 on).
revision_build() { echo "build/bench/revision-$1"; }
build_revision() {
  local revision=$1 earlier variant flags
  shift
  earlier=$(revision_build "$revision")
  if [[ ! -d $earlier/source ]]; then
    mkdir -p "$earlier/source"
    git archive "$revision" | tar -x -C "$earlier/source"
  fi
  for variant in "$@"; do
    [[ -x $earlier/$variant/suma ]] && continue
    case $variant in
      default) flags=() ;;
      x86-64) flags=(-DCMAKE_CXX_FLAGS=-DSUMA_NO_VECTOR_CLONES -DSUMA_VECTOR_TARGET=x86-64) ;;
      *) flags=(-DSUMA_VECTOR_TARGET="$variant") ;;
    esac
    cmake -S "$earlier/source" -B "$earlier/$variant" -DCMAKE_BUILD_TYPE=Release \
      -DSUMA_BUILD_TESTS=OFF -DBUILD_TESTING=OFF "${flags[@]}" >/dev/null
    cmake --build "$earlier/$variant" --target suma --parallel >/dev/null
  done
}
earlier=$(revision_build "$revision")
earlier_variants=(default)
if ! $bands_only; then
  earlier_variants+=(x86-64)
  if git cat-file -e "$revision:cmake/VectorTargets.cmake" 2>/dev/null; then
    earlier_variants+=(avx2 avx512)
  fi
fi
build_revision "$revision" "${earlier_variants[@]}"
previous=$earlier/default/suma
# The band sweep also runs 1.0.0, the revision before the search from both ends.
band_revisions=("$revision")
if [[ $(git rev-parse "$revision^{commit}") != $(git rev-parse "$release_1_0_0^{commit}") ]]; then
  band_revisions+=("$release_1_0_0")
  build_revision "$release_1_0_0" default
fi

kinds=(random small primes products spread)
sizes_of() { case $1 in spread) echo 10000 100000 1000000 2000000 ;; *) echo 10000 100000 1000000 10000000 ;; esac; }
largest_of() { case $1 in spread) echo 2000000 ;; *) echo 10000000 ;; esac; }
baseline_limit() { case $1 in primes|products|spread) echo 100000 ;; *) echo 1000000 ;; esac; }
factor_limit=1000000  # awk adds in doubles: exact only up to 2^53

# Prints the wall time in seconds of running the command once, its standard
# input from the file and its output thrown away: time_run times it from its
# spawn to its exit, without a shell's fork in the figure. The command is a
# program; a pipeline goes through sh -c.
once() {
  local input=$1; shift
  "$time_run" ${BENCH_CPU:+--cpu "$BENCH_CPU"} "$input" "$@"
}

median() { sort -g | awk '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] }'; }

# Prints the median wall time of RUNS runs of the command.
seconds() {
  local input=$1; shift
  for ((run = 0; run < runs; run++)); do once "$input" "$@"; done | median
}

# Runs the two commands in alternation, RUNS pairs, the first of each pair
# alternating too; prints the median time of the second and the median of
# the ratios first / second, the slower machine moments cancelling out.
paired() {
  local input=$1 first=$2 second=$3
  for ((run = 0; run < runs; run++)); do
    local a b
    if ((run % 2 == 0)); then
      a=$(once "$input" "$first"); b=$(once "$input" "$second")
    else
      b=$(once "$input" "$second"); a=$(once "$input" "$first")
    fi
    echo "$a $b"
  done > "$data/pairs"
  local second_s ratio
  second_s=$(awk '{ print $2 }' "$data/pairs" | median)
  ratio=$(awk '{ printf "%.6f\n", $1 / $2 }' "$data/pairs" | median)
  echo "$second_s $ratio"
}

# Each reads an input on standard input and prints its total.
total_of() { "$1" | sed 's/.*suma=//'; }
factor_pipeline='tail -n +2 | factor | awk '\''{ s += $2 } END { printf "%.0f", s }'\'
factor_sum() { sh -c "$factor_pipeline"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# Runs the commands in turn on the input, RUNS rounds, each round in the
# reverse order of the last; writes a line a round to $data/rounds, the
# commands' wall times in the order given.
rounds() {
  local input=$1; shift
  local programs=("$@") run i
  for ((run = 0; run < runs; run++)); do
    local times=()
    if ((run % 2 == 0)); then
      for ((i = 0; i < ${#programs[@]}; i++)); do times[i]=$(once "$input" "${programs[i]}"); done
    else
      for ((i = ${#programs[@]} - 1; i >= 0; i--)); do times[i]=$(once "$input" "${programs[i]}"); done
    fi
    echo "${times[*]}"
  done > "$data/rounds"
}
# Prints the median over the rounds of column COLUMN times SCALE, rounded.
round_median() {
  awk -v c="$1" -v k="$2" '{ print $c * k }' "$data/rounds" | sort -g |
    awk '{ t[NR] = $1 } END { printf "%.0f", t[int((NR + 1) / 2)] }'
}
# Prints the median over the rounds of column COLUMN over column 1.
round_ratio() {
  awk -v c="$1" '{ print $c / $1 }' "$data/rounds" | sort -g |
    awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }'
}

# The band sweep: for each band of make_input's, 100,000 products p * q with
# p in the band and q among the largest primes up to 2^31 / p, timed in
# nanoseconds a number (the whole process over the count) for suma and each
# of band_revisions in alternation; writes bands.md.
band_size=100000
band_table=$results/bands.md
band_sweep() {
  local programs=("$suma") revision_of band_kind input total program i
  for revision_of in "${band_revisions[@]}"; do programs+=("$(revision_build "$revision_of")/default/suma"); done
  local empty=$data/empty.txt
  printf 0 > "$empty"
  rounds "$empty" "${programs[@]}"
  local startup
  startup="suma $(round_median 1 1e6) µs"
  for ((i = 1; i < ${#programs[@]}; i++)); do
    startup+=", ${band_revisions[i - 1]} $(round_median $((i + 1)) 1e6) µs"
  done
  local header="| p | suma ns" rule="| --- | ---:"
  for revision_of in "${band_revisions[@]}"; do
    header+=" | $revision_of ns | $revision_of / suma"
    rule+=" | ---: | ---:"
  done
  {
    echo "Measured $(date -u +%Y-%m-%d) on $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores${BENCH_CPU:+, pinned to CPU $BENCH_CPU};"
    echo "suma at $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src include || echo ' with changes')."
    echo "Products p * q with p a prime in the band and q drawn from the 10 largest primes"
    echo "up to 2^31 / p, $band_size numbers a band (\`make_input band-...\`): nanoseconds a"
    echo "number, the whole process's wall time over the count, median of $runs rounds in"
    echo "alternation; the ratio is the median over the rounds of the revision's time over"
    echo "suma's. The start-up on an empty input, in the same way: $startup."
    echo
    echo "$header | total |"
    echo "$rule | ---: |"
  } > "$band_table"
  : > "$data/bands.dat"
  for band_kind in $("$make_input" --bands); do
    input=$data/$band_kind-$band_size.txt
    [[ -s $input ]] || "$make_input" "$band_kind" "$band_size" > "$input"
    total=$(total_of "$suma" < "$input")
    for program in "${programs[@]:1}"; do
      [[ $(total_of "$program" < "$input") == "$total" ]] || { echo "$program disagrees on $input" >&2; exit 1; }
    done
    [[ $(factor_sum < "$input") == "$total" ]] || { echo "factor disagrees on $input" >&2; exit 1; }
    rounds "$input" "${programs[@]}"
    local row="| ${band_kind#band-}" line=$band_kind ns
    for ((i = 1; i <= ${#programs[@]}; i++)); do
      ns=$(round_median "$i" $((1000000000 / band_size)))
      row+=" | $ns"
      ((i == 1)) || row+=" | $(round_ratio "$i")"
      line+=" $ns"
    done
    echo "$row | $total |" >> "$band_table"
    echo "$line" >> "$data/bands.dat"
    echo "$row" >&2
  done
  # The slowest band of each program, and how suma's compares with theirs.
  {
    echo
    awk -v names="suma ${band_revisions[*]}" '
      { for (c = 2; c <= NF; c++) if ($c > worst[c]) { worst[c] = $c; band[c] = $1 } }
      END {
        split(names, name, " ")
        line = "The slowest band: suma " substr(band[2], 6) " at " worst[2] " ns"
        for (c = 3; c <= NF; c++)
          line = line "; " name[c - 1] " " substr(band[c], 6) " at " worst[c] " ns (" sprintf("%.2f", worst[c] / worst[2]) " times suma'"'"'s)"
        print line "."
      }' "$data/bands.dat"
  } >> "$band_table"
}

if $bands_only; then
  band_sweep
  cat "$band_table"
  exit 0
fi

table=$results/latest.md
plot_data=$data/timings.dat
: > "$plot_data"
{
  echo "Measured $(date -u +%Y-%m-%d) on $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores;"
  echo "whole-process wall time, median of $runs runs, input from a file on standard input."
  echo "The ratio to $revision is the median, over $runs runs in alternation, of its time over suma's."
  echo
  echo "| input | numbers | MB | wc -l s | suma s | suma / wc | $revision s | $revision / suma | baseline / suma | factor / suma | total |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
} > "$table"

for kind in "${kinds[@]}"; do
  for size in $(sizes_of "$kind"); do
    input=$data/$kind-$size.txt
    [[ -s $input ]] || "$make_input" "$kind" "$size" > "$input"
    total=$(total_of "$suma" < "$input")
    [[ $(total_of "$previous" < "$input") == "$total" ]] || { echo "$revision disagrees on $input" >&2; exit 1; }
    baseline_s=- baseline_ratio=- factor_s=- factor_ratio=-
    if ((size <= $(baseline_limit "$kind"))); then
      [[ $(total_of "$baseline" < "$input") == "$total" ]] || { echo "baseline disagrees on $input" >&2; exit 1; }
    fi
    if ((size <= factor_limit)); then
      [[ $(factor_sum < "$input") == "$total" ]] || { echo "factor disagrees on $input" >&2; exit 1; }
    fi
    wc_s=$(seconds "$input" wc -l)
    read -r suma_s previous_ratio < <(paired "$input" "$previous" "$suma")
    previous_s=$(awk -v s="$suma_s" -v r="$previous_ratio" 'BEGIN { printf "%.4f", s * r }')
    if ((size <= $(baseline_limit "$kind"))); then
      baseline_s=$(seconds "$input" "$baseline")
      baseline_ratio=$(ratio "$baseline_s" "$suma_s")
    fi
    if ((size <= factor_limit)); then
      factor_s=$(seconds "$input" sh -c "$factor_pipeline")
      factor_ratio=$(ratio "$factor_s" "$suma_s")
    fi
    mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1000000 }')
    previous_ratio=$(awk -v r="$previous_ratio" 'BEGIN { printf "%.2f", r }')
    echo "| $kind | $size | $mb | $wc_s | $suma_s | $(ratio "$suma_s" "$wc_s") | $previous_s | $previous_ratio | $baseline_ratio | $factor_ratio | $total |" >> "$table"
    echo "$kind $size $wc_s $suma_s $previous_s $baseline_s $factor_s" >> "$plot_data"
    echo "$kind $size: wc $wc_s s, suma $suma_s s, $revision x$previous_ratio, baseline $baseline_s s, factor $factor_s s" >&2
  done
done

# A count and one number: every other iteration only repeats the prompt.
count=100000000
repeat_input=$data/repeat.txt
printf '%s 5' "$count" > "$repeat_input"
bytes=$(( $("$suma" < "$repeat_input" | wc -c) ))
repeat_total=$((5 * count))
expected_bytes=$((2 + 3 * count + 5 + ${#repeat_total}))
pipe_s=$(seconds /dev/null sh -c "head -c $bytes /dev/zero | wc -c")
repeat_s=$(seconds "$repeat_input" sh -c "$suma | wc -c")
peak_kb=$( { /usr/bin/time -f %M "$suma" < "$data/random-10000000.txt" > /dev/null; } 2>&1 )
{
  echo
  echo "A count of $count and the number 5 ($bytes bytes out, $expected_bytes expected):"
  echo "suma through a pipe $repeat_s s, the same bytes from /dev/zero $pipe_s s: $(ratio "$repeat_s" "$pipe_s") times."
  echo "Peak memory of suma on 10,000,000 random numbers: $peak_kb KiB."
} >> "$table"

# The largest inputs with the fast paths of one implementation only
# (SUMA_IMPLEMENTATIONS), each in alternation with the earlier revision built
# for the same instruction set where it has that build, else timed alone:
# SSE2 beside the earlier plain x86-64 build, AVX2 and AVX-512 beside its own.
implementations=(sse2 avx2 avx512)
only_build() { echo "build/bench/only-$1"; }
for implementation in "${implementations[@]}"; do
  cmake -S . -B "$(only_build "$implementation")" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DSUMA_IMPLEMENTATIONS="$implementation" >/dev/null
  cmake --build "$(only_build "$implementation")" --target suma >/dev/null
done
# A build limited to implementations that the CPU lacks exits 1 at start.
new_runs() { printf '1 2' | "$(only_build "$1")/suma" >/dev/null 2>&1; }
earlier_variant_of() { case $1 in sse2) echo x86-64 ;; *) echo "$1" ;; esac; }
earlier_runs() {
  local variant
  variant=$(earlier_variant_of "$1")
  [[ -x $earlier/$variant/suma ]] || return 1
  case $variant in
    x86-64) return 0 ;;
    avx2) grep -qw avx2 /proc/cpuinfo ;;
    avx512) grep -qw avx512_vbmi2 /proc/cpuinfo ;;
  esac
}
{
  echo
  echo "The largest inputs with the fast paths of one implementation only"
  echo "(SUMA_IMPLEMENTATIONS; - where this CPU lacks it), each beside $revision built"
  echo "for the same instruction set (SSE2 beside its plain x86-64 build), in"
  echo "alternation, the ratio the median of the paired ratios $revision over suma;"
  echo "seconds, medians of $runs runs:"
  echo
  header="| input | numbers |" rule="| --- | ---: |"
  for implementation in "${implementations[@]}"; do
    header+=" $revision $(earlier_variant_of "$implementation") | $implementation | ratio |"
    rule+=" ---: | ---: | ---: |"
  done
  echo "$header"
  echo "$rule"
} >> "$table"
for kind in "${kinds[@]}"; do
  size=$(largest_of "$kind")
  input=$data/$kind-$size.txt
  row="| $kind | $size"
  for implementation in "${implementations[@]}"; do
    program=$(only_build "$implementation")/suma
    if ! new_runs "$implementation"; then
      row+=" | - | - | -"
      continue
    fi
    [[ $(total_of "$program" < "$input") == $(total_of "$suma" < "$input") ]] ||
      { echo "$implementation disagrees on $input" >&2; exit 1; }
    if earlier_runs "$implementation"; then
      read -r only_s only_ratio < <(paired "$input" "$earlier/$(earlier_variant_of "$implementation")/suma" "$program")
      earlier_s=$(awk -v s="$only_s" -v r="$only_ratio" 'BEGIN { printf "%.4f", s * r }')
      row+=" | $earlier_s | $only_s | $(awk -v r="$only_ratio" 'BEGIN { printf "%.2f", r }')"
    else
      row+=" | - | $(seconds "$input" "$program") | -"
    fi
  done
  echo "$row |" >> "$table"
done

gnuplot <<GNUPLOT
set terminal png size 1200,1350
set output "$results/timings.png"
set logscale xy
set datafile missing "-"
set key top left
set grid
set xlabel "numbers in the input"
set ylabel "seconds (median)"
set multiplot layout 3,2
$(for kind in "${kinds[@]}"; do
  echo "set title '$kind'"
  echo "plot '< grep ^$kind $plot_data' using 2:3 with linespoints title 'wc -l', '' using 2:4 with linespoints title 'suma', '' using 2:5 with linespoints title '$revision', '' using 2:6 with linespoints title 'baseline', '' using 2:7 with linespoints title 'factor | awk'"
done)
unset multiplot
GNUPLOT

band_sweep
{
  echo
  echo "The band sweep, products p * q with q among the largest primes up to 2^31 / p"
  echo "by the size of p, is in [bands.md](bands.md). $(tail -n 1 "$band_table")"
} >> "$table"

cat "$table"
