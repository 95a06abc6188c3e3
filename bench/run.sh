#!/usr/bin/env bash
# Times suma on generated inputs beside wc -l (the floor), the straightforward
# baseline program and GNU factor, checks that they agree on every total,
# and writes a markdown table of medians and ratios and a log-log plot.
#
#   bench/run.sh [RUNS]      (default 5 runs of each command)
#
# Results go to bench/results/: latest.md and timings.png.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
results=bench/results
data=build/bench/data
mkdir -p "$results" "$data"

for tool in gnuplot factor awk /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: needs $tool (apt-get install -y gnuplot-nox coreutils gawk time)" >&2; exit 1; }
done

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
suma=build/bench/suma
baseline=build/bench/bench/baseline
make_input=build/bench/bench/make_input

kinds=(random small primes products)
sizes=(10000 100000 1000000 10000000)
baseline_limit() { case $1 in primes|products) echo 100000 ;; *) echo 1000000 ;; esac; }
factor_limit=1000000  # awk adds in doubles: exact only up to 2^53

# Prints the median wall time in seconds of running the command RUNS times,
# its standard input from the file and its output thrown away.
seconds() {
  local input=$1; shift
  for ((run = 0; run < runs; run++)); do
    local start end
    start=$(date +%s.%N)
    "$@" < "$input" > /dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
  done | sort -g | awk '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] }'
}

# Each reads an input on standard input and prints its total.
total_of_suma() { "$suma" | sed 's/.*suma=//'; }
total_of_baseline() { "$baseline" | sed 's/.*suma=//'; }
factor_sum() { tail -n +2 | factor | awk '{ s += $2 } END { printf "%.0f", s }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

table=$results/latest.md
plot_data=$data/timings.dat
: > "$plot_data"
{
  echo "Measured $(date -u +%Y-%m-%d) on $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores;"
  echo "whole-process wall time, median of $runs runs, input from a file on standard input."
  echo
  echo "| input | numbers | MB | wc -l s | suma s | suma / wc | baseline s | baseline / suma | factor+awk s | factor / suma | total |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
} > "$table"

for kind in "${kinds[@]}"; do
  for size in "${sizes[@]}"; do
    input=$data/$kind-$size.txt
    [[ -s $input ]] || "$make_input" "$kind" "$size" > "$input"
    total=$(total_of_suma < "$input")
    baseline_s=- baseline_ratio=- factor_s=- factor_ratio=-
    if ((size <= $(baseline_limit "$kind"))); then
      [[ $(total_of_baseline < "$input") == "$total" ]] || { echo "baseline disagrees on $input" >&2; exit 1; }
    fi
    if ((size <= factor_limit)); then
      [[ $(factor_sum < "$input") == "$total" ]] || { echo "factor disagrees on $input" >&2; exit 1; }
    fi
    wc_s=$(seconds "$input" wc -l)
    suma_s=$(seconds "$input" "$suma")
    if ((size <= $(baseline_limit "$kind"))); then
      baseline_s=$(seconds "$input" "$baseline")
      baseline_ratio=$(ratio "$baseline_s" "$suma_s")
    fi
    if ((size <= factor_limit)); then
      factor_s=$(seconds "$input" factor_sum)
      factor_ratio=$(ratio "$factor_s" "$suma_s")
    fi
    mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1000000 }')
    echo "| $kind | $size | $mb | $wc_s | $suma_s | $(ratio "$suma_s" "$wc_s") | $baseline_s | $baseline_ratio | $factor_s | $factor_ratio | $total |" >> "$table"
    echo "$kind $size $wc_s $suma_s $baseline_s $factor_s" >> "$plot_data"
    echo "$kind $size: wc $wc_s s, suma $suma_s s, baseline $baseline_s s, factor $factor_s s" >&2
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

gnuplot <<GNUPLOT
set terminal png size 1200,900
set output "$results/timings.png"
set logscale xy
set datafile missing "-"
set key top left
set grid
set xlabel "numbers in the input"
set ylabel "seconds (median)"
set multiplot layout 2,2
$(for kind in "${kinds[@]}"; do
  echo "set title '$kind'"
  echo "plot '< grep ^$kind $plot_data' using 2:3 with linespoints title 'wc -l', '' using 2:4 with linespoints title 'suma', '' using 2:5 with linespoints title 'baseline', '' using 2:6 with linespoints title 'factor | awk'"
done)
unset multiplot
GNUPLOT

cat "$table"
