#!/usr/bin/env bash
# Times suma on generated inputs beside wc -l (the floor), an earlier
# revision of suma, the straightforward baseline program and GNU factor;
# checks that they all agree on every total, and writes a markdown table of
# medians and ratios and a log-log plot.
#
#   bench/run.sh [RUNS [REVISION]]
#   bench/run.sh bands [RUNS [REVISION]]
#   bench/run.sh shapes [RUNS [REVISION]]
#
# RUNS (default 5) is how many times each command runs on each input.
# REVISION (default 40082e0, release 1.0.0) is built from git beside the
# working tree; it and suma run in alternation, and the ratio reported is the
# median over the runs of its time divided by suma's in the same pair.
# Results go to bench/results/: latest.md and timings.png; shapes.md from the
# spellings and shapes, and bands.md from the band sweep, which the first form
# runs last and the other two run alone. The spellings write the random
# numbers zero-padded, after '+' or with CR LF line ends, and are timed beside
# the random numbers as they are; the shapes are numbers that the small
# primes leave whole (cubes, three primes, squares, base-2 pseudoprimes); both
# beside REVISION. The bands are products p * q with q among the largest
# primes up to 2^31 / p, in bands of p, timed beside REVISION and 1.0.0.
# With BENCH_CPU set (a CPU number), every timing runs pinned to that CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=all
if [[ ${1:-} == bands || ${1:-} == shapes ]]; then
  mode=$1
  shift
fi
runs=${1:-5}
revision=${2:-40082e0}
release_1_0_0=40082e0
results=bench/results
data=build/bench/data
mkdir -p "$results" "$data"

tools=(factor awk git)
[[ $mode != all ]] || tools+=(gnuplot /usr/bin/time)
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
if [[ $mode == all ]]; then
  earlier_variants+=(x86-64)
  if git cat-file -e "$revision:cmake/VectorTargets.cmake" 2>/dev/null; then
    earlier_variants+=(avx2 avx512)
  fi
fi
build_revision "$revision" "${earlier_variants[@]}"
previous=$earlier/default/suma
# The band sweep also runs 1.0.0, the revision before the search from both ends.
band_revisions=("$revision")
if [[ $mode != shapes && $(git rev-parse "$revision^{commit}") != $(git rev-parse "$release_1_0_0^{commit}") ]]; then
  band_revisions+=("$release_1_0_0")
  build_revision "$release_1_0_0" default
fi

kinds=(random small primes products spread)
sizes_of() { case $1 in spread) echo 10000 100000 1000000 2000000 ;; *) echo 10000 100000 1000000 10000000 ;; esac; }
largest_of() { case $1 in spread) echo 2000000 ;; *) echo 10000000 ;; esac; }
baseline_limit() { case $1 in primes|products|spread|squares|pseudoprimes) echo 100000 ;; *) echo 1000000 ;; esac; }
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

# Prints, from the same pairs as paired, the second command's median time,
# the first's (that time by the ratio) and the ratio, rounded.
paired_times() {
  local second_s ratio
  read -r second_s ratio < <(paired "$@")
  awk -v s="$second_s" -v r="$ratio" 'BEGIN { printf "%s %.4f %.2f\n", s, s * r, r }'
}

megabytes_of() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1000000 }'; }

# Prints the name of the input of that kind and size, written first if it is
# not there yet.
input_of() {
  local input=$data/$1-$2.txt
  [[ -s $input ]] || "$make_input" "$1" "$2" > "$input"
  echo "$input"
}

# Each reads an input on standard input and prints its total.
total_of() { "$1" | sed 's/.*suma=//'; }
factor_pipeline="tail -n +2 | factor | awk '{ s += \$2 } END { printf \"%.0f\", s }'"
# GNU factor takes no carriage return in a number: the check drops them.
factor_sum() { tr -d '\r' | sh -c "$factor_pipeline"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# Checks that the earlier revision, the baseline and GNU factor, where the
# size is within their limits for the kind, get suma's total on the input.
check_totals() {
  local kind=$1 size=$2 input=$3 total=$4
  [[ $(total_of "$previous" < "$input") == "$total" ]] || { echo "$revision disagrees on $input" >&2; exit 1; }
  if ((size <= $(baseline_limit "$kind"))); then
    [[ $(total_of "$baseline" < "$input") == "$total" ]] || { echo "baseline disagrees on $input" >&2; exit 1; }
  fi
  if ((size <= factor_limit)); then
    [[ $(factor_sum < "$input") == "$total" ]] || { echo "factor disagrees on $input" >&2; exit 1; }
  fi
}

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

# Prints where, when and at which tree the timings are taken.
measured_on() {
  echo "Measured $(date -u +%Y-%m-%d) on $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores${BENCH_CPU:+, pinned to CPU $BENCH_CPU};"
  echo "suma at $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src include || echo ' with changes')."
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
    measured_on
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
    input=$(input_of "$band_kind" "$band_size")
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

# The spellings and the shapes (make_input --spellings, --shapes), each input
# timed beside REVISION's default build in alternation; writes shapes.md. The
# spellings write the random kind's spelling_size numbers, whose total they
# must keep; each is timed beside those numbers as they are, too. The shapes
# are shape_size numbers each.
spelling_size=10000000
shape_size=1000000
shape_table=$results/shapes.md

# Appends a row to shapes.md and a line to $data/shapes.dat, the kind, the
# ratio and the ratio to the random numbers' time where given.
shape_row() {
  local kind=$1 size=$2 input=$3 suma_s=$4 previous_s=$5 previous_ratio=$6 total=$7 to_random=${8:-}
  local row
  row="| $kind | $size | $(megabytes_of "$input") | $suma_s | $previous_s | $previous_ratio"
  echo "$row${to_random:+ | $to_random} | $total |" >> "$shape_table"
  echo "$kind $previous_ratio $to_random" >> "$data/shapes.dat"
  echo "$row${to_random:+ | $to_random}" >&2
}

shape_sweep() {
  local header="| input | numbers | MB | suma s | $revision s | $revision / suma"
  local rule="| --- | ---: | ---: | ---: | ---: | ---:"
  {
    measured_on
    echo "Whole-process wall time in seconds, median of $runs runs in alternation with"
    echo "$revision; the ratio is the median of the paired ratios of $revision's time over suma's."
    echo
    echo "The random kind's $spelling_size numbers in other spellings (\`make_input --spellings\`):"
    echo "zero-padded to 12, 17 and 20 digits, after a '+', and with CR LF line ends."
    echo "The last column is suma's median time over its median on the random row, the same"
    echo "numbers as they are."
    echo
    echo "$header | suma / random's | total |"
    echo "$rule | ---: | ---: |"
  } > "$shape_table"
  : > "$data/shapes.dat"
  local kind input total suma_s previous_s previous_ratio random_input random_total random_s
  random_input=$(input_of random "$spelling_size")
  random_total=$(total_of "$suma" < "$random_input")
  check_totals random "$spelling_size" "$random_input" "$random_total"
  read -r random_s previous_s previous_ratio < <(paired_times "$random_input" "$previous" "$suma")
  shape_row random "$spelling_size" "$random_input" "$random_s" "$previous_s" "$previous_ratio" "$random_total" 1.00
  for kind in $("$make_input" --spellings); do
    input=$(input_of "$kind" "$spelling_size")
    total=$(total_of "$suma" < "$input")
    [[ $total == "$random_total" ]] || { echo "suma's total on $input is not the random numbers'" >&2; exit 1; }
    check_totals "$kind" "$spelling_size" "$input" "$total"
    read -r suma_s previous_s previous_ratio < <(paired_times "$input" "$previous" "$suma")
    shape_row "$kind" "$spelling_size" "$input" "$suma_s" "$previous_s" "$previous_ratio" "$total" \
      "$(awk -v s="$suma_s" -v r="$random_s" 'BEGIN { printf "%.2f", s / r }')"
  done
  {
    echo
    echo "Shapes of number that the small primes leave whole, $shape_size numbers each"
    echo "(\`make_input --shapes\`): cubes p^3 and squares p^2 of primes from 257, products"
    echo "p * q * r of three primes from 257, and the base-2 pseudoprimes without a small factor."
    echo
    echo "$header | total |"
    echo "$rule | ---: |"
  } >> "$shape_table"
  for kind in $("$make_input" --shapes); do
    input=$(input_of "$kind" "$shape_size")
    total=$(total_of "$suma" < "$input")
    check_totals "$kind" "$shape_size" "$input" "$total"
    read -r suma_s previous_s previous_ratio < <(paired_times "$input" "$previous" "$suma")
    shape_row "$kind" "$shape_size" "$input" "$suma_s" "$previous_s" "$previous_ratio" "$total"
  done
  # The range of the ratios, and the slowest spelling against the random row.
  {
    echo
    awk -v revision="$revision" '
      NR == 1 || $2 < low { low = $2; lowest = $1 }
      NR == 1 || $2 > high { high = $2; highest = $1 }
      $1 != "random" && $3 != "" && $3 > slow { slow = $3; slowest = $1 }
      END {
        printf "%s / suma from %s (%s) to %s (%s)", revision, low, lowest, high, highest
        if (slowest != "") printf "; the slowest spelling %s at %s times the random numbers'"'"' time", slowest, slow
        print "."
      }' "$data/shapes.dat"
  } >> "$shape_table"
}

case $mode in
  bands) band_sweep; cat "$band_table"; exit 0 ;;
  shapes) shape_sweep; cat "$shape_table"; exit 0 ;;
esac

table=$results/latest.md
plot_data=$data/timings.dat
: > "$plot_data"
{
  measured_on
  echo "Whole-process wall time, median of $runs runs, input from a file on standard input."
  echo "The ratio to $revision is the median, over $runs runs in alternation, of its time over suma's."
  echo
  echo "| input | numbers | MB | wc -l s | suma s | suma / wc | $revision s | $revision / suma | baseline / suma | factor / suma | total |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
} > "$table"

for kind in "${kinds[@]}"; do
  for size in $(sizes_of "$kind"); do
    input=$(input_of "$kind" "$size")
    total=$(total_of "$suma" < "$input")
    check_totals "$kind" "$size" "$input" "$total"
    baseline_s=- baseline_ratio=- factor_s=- factor_ratio=-
    wc_s=$(seconds "$input" wc -l)
    read -r suma_s previous_s previous_ratio < <(paired_times "$input" "$previous" "$suma")
    if ((size <= $(baseline_limit "$kind"))); then
      baseline_s=$(seconds "$input" "$baseline")
      baseline_ratio=$(ratio "$baseline_s" "$suma_s")
    fi
    if ((size <= factor_limit)); then
      factor_s=$(seconds "$input" sh -c "$factor_pipeline")
      factor_ratio=$(ratio "$factor_s" "$suma_s")
    fi
    echo "| $kind | $size | $(megabytes_of "$input") | $wc_s | $suma_s | $(ratio "$suma_s" "$wc_s") | $previous_s | $previous_ratio | $baseline_ratio | $factor_ratio | $total |" >> "$table"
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
# SSE2 and the fallback beside the earlier plain x86-64 build, AVX2 and
# AVX-512 beside its own. The implementations are every one that the build
# offers here, the default of SUMA_IMPLEMENTATIONS (which the bench preset
# leaves as it is), least demanding first.
mapfile -t implementations < <(sed -n 's/^SUMA_IMPLEMENTATIONS:STRING=//p' build/bench/CMakeCache.txt | tr ';' '\n' | tac)
((${#implementations[@]} > 0)) || { echo "run.sh: no SUMA_IMPLEMENTATIONS in build/bench" >&2; exit 1; }
# shellcheck source=bench/only_builds.sh
source bench/only_builds.sh
build_only "${implementations[@]}"
earlier_variant_of() { case $1 in sse2|fallback) echo x86-64 ;; neon) echo default ;; *) echo "$1" ;; esac; }
earlier_runs() {
  local variant
  variant=$(earlier_variant_of "$1")
  [[ -x $earlier/$variant/suma ]] || return 1
  case $variant in
    x86-64|default) return 0 ;;
    avx2) grep -qw avx2 /proc/cpuinfo ;;
    avx512) grep -qw avx512_vbmi2 /proc/cpuinfo ;;
  esac
}
{
  echo
  echo "The largest inputs with the fast paths of one implementation only"
  echo "(SUMA_IMPLEMENTATIONS: every one that this build offers; - where this CPU"
  echo "lacks it), each beside $revision built for the same instruction set (SSE2 and"
  echo "the fallback beside its plain x86-64 build), in alternation, the ratio the"
  echo "median of the paired ratios $revision over suma; seconds, medians of $runs runs:"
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
  input=$(input_of "$kind" "$size")
  total=$(total_of "$suma" < "$input")
  row="| $kind | $size"
  for implementation in "${implementations[@]}"; do
    program=$(only_build "$implementation")/suma
    earlier_program=$earlier/$(earlier_variant_of "$implementation")/suma
    if ! only_runs "$implementation"; then
      row+=" | - | - | -"
      continue
    fi
    [[ $(total_of "$program" < "$input") == "$total" ]] || { echo "$implementation disagrees on $input" >&2; exit 1; }
    if earlier_runs "$implementation"; then
      [[ $(total_of "$earlier_program" < "$input") == "$total" ]] || { echo "$earlier_program disagrees on $input" >&2; exit 1; }
      read -r only_s earlier_s only_ratio < <(paired_times "$input" "$earlier_program" "$program")
      row+=" | $earlier_s | $only_s | $only_ratio"
    else
      row+=" | - | $(seconds "$input" "$program") | -"
    fi
  done
  echo "$row |" >> "$table"
done
# What each - stands for, in words: a build this CPU could not run, or one
# that the earlier revision does not have.
unrunnable=() unbuilt=()
for implementation in "${implementations[@]}"; do
  only_runs "$implementation" || unrunnable+=("$implementation")
  variant=$(earlier_variant_of "$implementation")
  if [[ ! -x $earlier/$variant/suma ]]; then
    unbuilt+=("$variant")
  elif ! earlier_runs "$implementation"; then
    unrunnable+=("$revision $variant")
  fi
done
listed() { printf '%s, ' "$@" | sed 's/, $//'; }
{
  echo
  if ((${#unrunnable[@]} == 0)); then
    echo "This CPU ran every one of these builds: $(listed "${implementations[@]}")."
  else
    echo "This CPU could not run: $(listed "${unrunnable[@]}")."
  fi
  ((${#unbuilt[@]} == 0)) || echo "$revision has no build for $(listed "${unbuilt[@]}")."
} >> "$table"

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

shape_sweep
{
  echo
  echo "The random numbers in other spellings and the shapes of number that the small"
  echo "primes leave whole are in [shapes.md](shapes.md): $(tail -n 1 "$shape_table")"
} >> "$table"

band_sweep
{
  echo
  echo "The band sweep, products p * q with q among the largest primes up to 2^31 / p"
  echo "by the size of p, is in [bands.md](bands.md). $(tail -n 1 "$band_table")"
} >> "$table"

cat "$table"
