#!/usr/bin/env bash
# Models with llvm-mca the inner loop of each fast-path kernel as compiled,
# for each x86 implementation and several CPU models, and sets the model of
# this machine's CPU beside what the program and the microbenchmarks take.
#
#   bench/throughput.sh [RUNS]
#
# RUNS (default 3) is how many repetitions of each microbenchmark the
# comparison takes the fastest of; the program is profiled three times on
# each input, the fastest taken too. With BENCH_CPU set (a CPU number), the
# profiles, the microbenchmarks and the clock run pinned to that CPU.
# Writes bench/results/throughput.md; its work files (profiles, loop
# listings, llvm-mca input and output) go to build/throughput/.
#
# Each implementation is built alone, as bench/run.sh does
# (build/bench/only-IMPLEMENTATION, SUMA_IMPLEMENTATIONS=IMPLEMENTATION), and
# its loops are taken from that program's machine code (objdump -d):
# - a kernel's code is found by its entry point's symbol (scan_IMPL,
#   sum_small_factors_IMPL, run_base2_tests_IMPL, find_large_factors_IMPL),
#   through the jumps of functions that the compiler folded into another;
# - its loops are the natural loops of its control-flow graph (a back edge
#   to a block that dominates it), so neither addresses nor instruction
#   counts are assumed;
# - each kernel's loop is picked by a characteristic: the block scan is the
#   outermost loop of scan_IMPL; the base-2 test's step the loop whose path
#   has the most multiplies; Fermat's step the loop with a square root; the
#   primes below 1291 (find_factors_before_upwards_start) the hottest loop
#   that multiplies and takes no square root, on cubes of primes below 1291,
#   which never reach the search from both ends; the step from both ends
#   (the while loop of find_divisor_from_both_ends) the loop without a
#   square root whose path, by gdb's counts on products of factors far
#   apart, has the most multiplies, and it must try as many primes as the
#   blocks up and down of a step hold (read from src/factor/, with one lane
#   and with vectors); the small primes' two rounds the two hottest loops
#   that multiply, the first being the one with fewer multiplies. "Hottest"
#   is by perf record -e cpu-clock of the program on an input that
#   exercises the loop; where no loop qualifies, the one picked has no
#   samples, or two kernels pick the same loop, the script stops with an
#   error;
# - one iteration is the path from the loop's header back to it that at
#   each branch takes the more frequent side, by gdb's count of each block
#   of the loop (a breakpoint at its first instruction, on 200 numbers),
#   each edge's count solved from what goes into and out of each block, and
#   an inner loop on that path is repeated as often as it runs an outer
#   iteration (its header's hits over the outer loop's, on a chunk of 1,024
#   numbers: 1,025 less 1).
# gdb runs with displaced stepping off: gdb (13.1 here) steps over a
# breakpoint by running a copy of the instruction elsewhere, and corrects a
# rip-relative operand for REX and VEX encodings but not for EVEX, so that
# the copy of an AVX-512 load from a constant reads from the wrong place
# (scan_avx512 died of a vmovdqa32 at a block's start). Stepping in place
# counts every kernel alike; the program's output under gdb must be its
# output without, or the script stops. A breakpoint's hit costs some 0.3 ms
# here, so that a kernel which is the same machine code in two programs
# (SSE2's and the fallback's factoring kernels) is counted once, in the
# first.
# One iteration's path, assembled, goes to llvm-mca-19 for each CPU model:
# znver5, znver4, sapphirerapids and this machine's CPU as LLVM names it
# (llc-19 --version, "Host CPU", from CPUID's family and model; /proc/cpuinfo
# is quoted beside it). Cycles per iteration are llvm-mca's Total Cycles over
# its iterations.
#
# The comparison, with the clock measured just before and after each run by
# a chain of dependent adds (one a cycle): the cycles an iteration takes in
# the program are perf's samples on the loop times their period, over the
# iterations gdb counts; the microbenchmarks' cycles a number are set against
# the model's, the iterations a number of each loop (counted by gdb in the
# program on the same kind of numbers) times its modeled cycles, summed.
# It takes about nine minutes (the one-lane kernels' counts, a few minutes of
# them, the most).
#
# Needs llvm-19, gdb, linux-perf, binutils, python3 and libbenchmark-dev:
#   apt-get install -y llvm-19 gdb linux-perf binutils python3 libbenchmark-dev
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
results=bench/results
work=build/throughput
data=build/bench/data
mkdir -p "$results" "$work" "$data"

for tool in llvm-mca-19 llc-19 gdb perf objdump nm c++filt python3 c++ cmake; do
  command -v "$tool" >/dev/null || {
    echo "throughput.sh: needs $tool (apt-get install -y llvm-19 gdb linux-perf binutils python3 g++ cmake libbenchmark-dev)" >&2
    exit 1
  }
done
pin=()
if [[ -n ${BENCH_CPU:-} ]]; then
  command -v taskset >/dev/null || { echo "throughput.sh: needs taskset (apt-get install -y util-linux)" >&2; exit 1; }
  pin=(taskset -c "$BENCH_CPU")
fi
[[ $(uname -m) == x86_64 ]] || { echo "throughput.sh: models the x86-64 implementations; run it on x86-64" >&2; exit 1; }

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
micro=build/bench/bench/micro_benchmarks
make_input=build/bench/bench/make_input

implementations=(avx512 avx2 sse2 fallback)
# shellcheck source=bench/only_builds.sh
source bench/only_builds.sh
build_only "${implementations[@]}"
runnable=()
for implementation in "${implementations[@]}"; do
  if only_runs "$implementation"; then
    runnable+=("$implementation")
  else
    echo "throughput.sh: this CPU does not run $implementation; it is left out" >&2
  fi
done
((${#runnable[@]} > 0)) || { echo "throughput.sh: this CPU runs none of ${implementations[*]}" >&2; exit 1; }

# The inputs: profiles on a million numbers (random: two million, for the
# scan's share), counts on 1, 200 and 1,025; the cubes only for the loop of
# the primes below 1291, which takes all their factors.
kinds=(primes products spread random cubes)
profile_size() { case $1 in random) echo 2000000 ;; *) echo 1000000 ;; esac; }
count_sizes=(1 200 1025)
for kind in "${kinds[@]}"; do
  for size in "$(profile_size "$kind")" "${count_sizes[@]}"; do
    input=$data/$kind-$size.txt
    [[ -s $input ]] || "$make_input" "$kind" "$size" > "$input"
  done
done

# This machine's CPU as LLVM names it, and the clock.
host_cpu=$(llc-19 --version | sed -n 's/^ *Host CPU: *//p')
llc-19 -mtriple=x86_64-unknown-linux-gnu -mcpu=help 2>&1 | grep -qw -- "$host_cpu" ||
  { echo "throughput.sh: LLVM names this CPU '$host_cpu', which llvm-mca-19 does not model" >&2; exit 1; }
cat > "$work/add_chain.cpp" <<'CPP'
// Prints the rate of a chain of dependent adds, one a cycle, in GHz: the
// median of 5 runs of 2^28 adds.
#include <algorithm>
#include <chrono>
#include <cstdio>
int main() {
    double rates[5];
    for (double& rate : rates) {
        unsigned long x = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < (1L << 28) / 16; ++i) asm volatile(".rept 16\n\tadd $1, %0\n\t.endr" : "+r"(x));
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        rate = static_cast<double>(1L << 28) / seconds.count() / 1e9;
    }
    std::sort(rates, rates + 5);
    std::printf("%.3f\n", rates[2]);
}
CPP
c++ -O2 -o "$work/add_chain" "$work/add_chain.cpp"

# The microbenchmarks that isolate the loops, an implementation at a time,
# with the clock just before and after each: a line "IMPLEMENTATION GHz GHz"
# in micro_clock.txt, and the results in micro_benchmarks-IMPLEMENTATION.json.
: > "$work/micro_clock.txt"
for implementation in "${runnable[@]}"; do
  before=$("${pin[@]}" "$work/add_chain")
  "${pin[@]}" "$micro" --benchmark_filter="^(Base2Test/batched/primes|SumOfSmallestPrimeFactors/(primes|products|spread|random)|ReadBuffered/random)/$implementation\$" \
    --benchmark_repetitions="$runs" \
    --benchmark_out="$work/micro_benchmarks-$implementation.json" --benchmark_out_format=json \
    >/dev/null 2>"$work/micro_benchmarks-$implementation.log"
  echo "$implementation $before $("${pin[@]}" "$work/add_chain")" >> "$work/micro_clock.txt"
done

tree="$(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src include || echo ' with changes')"
compiler=$(c++ --version | head -n 1)
cpu_line="$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), family $(grep -m1 'cpu family' /proc/cpuinfo | sed 's/.*: //') model $(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | sed 's/.*: //')"
only_dirs=()
for implementation in "${runnable[@]}"; do only_dirs+=("$implementation=$(only_build "$implementation")/suma"); done

python3 - "$work" "$results/throughput.md" "$data" "$host_cpu" \
  "$tree" "$compiler" "$cpu_line" "$(llvm-mca-19 --version | sed -n 's/^ *\(.*LLVM version.*\)/\1/p' | head -n 1)" \
  "${only_dirs[@]}" <<'PYTHON'
import collections
import json
import math
import os
import re
import subprocess
import sys
import time

(work, table_path, data, host_cpu, tree, compiler, cpu_line, mca_version) = sys.argv[1:9]
programs = dict(arg.split('=', 1) for arg in sys.argv[9:])
cpus = ['znver5', 'znver4', 'sapphirerapids']
models = cpus + ([host_cpu] if host_cpu not in cpus else [])
period_ns = 100000  # perf's cpu-clock period, 100 us of the task's clock: shorter ones lose samples here
profile_size = {'random': 2000000}
# The counts: the loops' headers on 1 and 1,025 numbers, whose difference is
# one whole chunk of the dialogue's 1,024; every block of a loop on 200.
count_small, count_large, count_blocks = 1, 1025, 200
mca_iterations = 500
profile_runs = 3
pin = ['taskset', '-c', os.environ['BENCH_CPU']] if os.environ.get('BENCH_CPU') else []


def fail(message):
    sys.exit('throughput.sh: ' + message)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f'{" ".join(command[:3])} ... failed: {result.stderr.strip()[-2000:]}')
    return result.stdout


# --- Machine code ----------------------------------------------------------

PREFIXES = {'notrack', 'bnd', 'rep', 'repz', 'repe', 'repnz', 'repne', 'lock', 'cs', 'ds', 'data16'}
MULTIPLY = re.compile(r'^(v?pmul\w+|imul[lqw]?|mul[lqwb]?|mulx[lq]?)$')
SQRT = re.compile(r'^v?(sqrt[ps][sd]|rsqrt(14)?ps)$')
TARGET = re.compile(r'^(\S+)\s+([0-9a-f]+)\s+<([^>+]+)(\+0x[0-9a-f]+)?>')


def mnemonic(text):
    words = text.split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    return words[0] if words else ''


class Binary:
    def __init__(self, path):
        self.path = path
        self.address = {}
        for line in run(['nm', '--defined-only', path]).splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1] in 'tTwW':
                self.address[fields[2]] = int(fields[0], 16)
        names = list(self.address)
        self.demangled = dict(zip(names, run(['c++filt'], input='\n'.join(names)).splitlines()))

    # The symbol of the entry point NAME in namespace suma, anonymous or not.
    def entry(self, name):
        # The entry points are in an anonymous namespace, inside the unit's
        # own namespace (any_length, or an SVE length's); an inline function
        # of the same name may sit in suma itself.
        for scope in (r'suma::(?:\w+::)?\(anonymous namespace\)::', r'suma::'):
            found = [s for s, d in self.demangled.items() if re.match('^' + scope + re.escape(name) + r'\(', d)]
            if found:
                break
        if len(found) != 1:
            fail(f'{self.path}: {len(found)} symbols for the entry point {name}')
        return found[0]

    def disassemble(self, symbol):
        text = run(['objdump', '-d', '--no-show-raw-insn', '--disassemble=' + symbol, self.path])
        instructions, inside = [], False
        for line in text.splitlines():
            header = re.match(r'^([0-9a-f]+) <(.*)>:$', line)
            if header:
                inside = header.group(2) == symbol
                continue
            m = re.match(r'^\s+([0-9a-f]+):\s+(.*?)\s*$', line)
            if m and inside:
                instructions.append((int(m.group(1), 16), m.group(2)))
        if not instructions:
            fail(f'{self.path}: no code for {symbol}')
        return instructions


class Function:
    """A function's instructions, basic blocks, dominators and natural loops."""

    def __init__(self, binary, name):
        symbol = binary.entry(name)
        # A function that only jumps to another is that other one: the
        # compiler folds identical kernels into one.
        for _ in range(4):
            code = binary.disassemble(symbol)
            real = [t for _, t in code if not mnemonic(t).startswith('nop')]
            target = TARGET.match(real[0]) if len(real) == 1 else None
            if not (target and mnemonic(real[0]) == 'jmp'):
                break
            symbol = target.group(3)
        self.binary, self.name, self.symbol, self.code = binary, name, symbol, code
        self.start = binary.address[symbol]
        index = {a: i for i, (a, _) in enumerate(code)}
        leaders, jump = {0}, {}
        for i, (_, text) in enumerate(code):
            op = mnemonic(text)
            if op.startswith('j') or op in ('ret', 'ud2'):
                leaders.add(i + 1)
                m = TARGET.match(' '.join(w for w in text.split() if w not in PREFIXES))
                if m and int(m.group(2), 16) in index:
                    jump[i] = index[int(m.group(2), 16)]
                    leaders.add(jump[i])
        leaders = sorted(x for x in leaders if x < len(code))
        self.blocks = [(s, leaders[k + 1] if k + 1 < len(leaders) else len(code)) for k, s in enumerate(leaders)]
        block_of = {}
        for k, (s, e) in enumerate(self.blocks):
            for i in range(s, e):
                block_of[i] = k
        self.block_of = block_of
        self.successors = []
        # The blocks that may also leave the function, or go where the code
        # does not say: their successors are not all their ways out.
        self.leaky = set()
        for k, (s, e) in enumerate(self.blocks):
            op = mnemonic(code[e - 1][1])
            if op in ('ret', 'ud2') or (op.startswith('j') and e - 1 not in jump):
                self.leaky.add(k)
            out = []
            if op.startswith('j'):
                if e - 1 in jump:
                    out.append(('taken', block_of[jump[e - 1]]))
                if op != 'jmp' and e < len(code):
                    out.append(('fall', k + 1))
            elif op not in ('ret', 'ud2') and e < len(code):
                out.append(('fall', k + 1))
            self.successors.append(out)
        self._dominators()
        self._loops()

    def _dominators(self):
        n = len(self.blocks)
        self.predecessors = [[] for _ in range(n)]
        for k in range(n):
            for _, s in self.successors[k]:
                self.predecessors[s].append(k)
        reached, stack = {0}, [0]
        while stack:
            for _, s in self.successors[stack.pop()]:
                if s not in reached:
                    reached.add(s)
                    stack.append(s)
        self.reached = reached
        dom = {k: set(reached) for k in reached}
        dom[0] = {0}
        changed = True
        while changed:
            changed = False
            for k in sorted(reached - {0}):
                preds = [dom[p] for p in self.predecessors[k] if p in reached]
                new = (set.intersection(*preds) if preds else set()) | {k}
                if new != dom[k]:
                    dom[k], changed = new, True
        self.dominators = dom

    def _loops(self):
        bodies = collections.defaultdict(set)
        for tail in self.reached:
            for _, head in self.successors[tail]:
                if head in self.dominators[tail]:
                    body, stack = bodies[head], [tail]
                    body.add(head)
                    while stack:
                        x = stack.pop()
                        if x not in body:
                            body.add(x)
                            stack.extend(p for p in self.predecessors[x] if p in self.reached)
        self.loops = dict(bodies)

    def inner_loops(self, head):
        return [h for h, b in self.loops.items() if h != head and b < self.loops[head]]

    def outer_loops(self, head):
        return [h for h, b in self.loops.items() if h != head and self.loops[head] < b]

    def address(self, block):
        return self.code[self.blocks[block][0]][0]

    def offset(self, block):
        return self.address(block) - self.start

    def instructions(self, blocks):
        return [i for k in blocks for i in range(*self.blocks[k])]


# --- Profiles: samples on each instruction ---------------------------------

class Profile:
    def __init__(self, function, samples_by_offset):
        self.function = function
        self.at = {}
        for i, (a, _) in enumerate(function.code):
            self.at[i] = samples_by_offset.get(a - function.start, 0)

    def blocks(self, blocks):
        return sum(self.at[i] for i in self.function.instructions(blocks))

    def density(self, blocks):
        count = len(self.function.instructions(blocks))
        return self.blocks(blocks) / count if count else 0.0


def clock():
    """The clock now, in GHz, from the chain of dependent adds."""
    rate = float(run(pin + [os.path.join(work, 'add_chain')]))
    clocks.append(rate)
    return rate


clocks = []  # every measure of the clock


def record(program, kind, n):
    """perf record of the program on the kind's profile input, run often
    enough to take two seconds or more: samples by symbol and offset, how
    many numbers the runs read, and the clock (GHz) about them."""
    size = profile_size.get(kind, 1000000)
    input_path = os.path.join(data, f'{kind}-{size}.txt')
    started = time.perf_counter()
    with open(input_path) as stdin:
        run(pin + [program], stdin=stdin)
    repeats = max(1, math.ceil(2.0 / (time.perf_counter() - started)))
    out = os.path.join(work, f'perf-{os.path.basename(os.path.dirname(program))}-{kind}-{n}.data')
    before = clock()
    loop = f'for i in $(seq {repeats}); do "$0" < "$1" > /dev/null; done'
    run(pin + ['perf', 'record', '-q', '-e', 'cpu-clock', '-c', str(period_ns), '-m', '4096', '-o', out,
         '--', 'sh', '-c', loop, program, input_path])
    ghz = (before + clock()) / 2
    report = run(['perf', 'report', '-i', out, '--stdio', '--sort', 'dso'])
    lost = re.search(r'Total Lost Samples: (\d+)', report)
    taken = re.search(r'^# Samples: (\d+)(K?)', report, re.M)
    if lost and taken and int(lost.group(1)) > 0.01 * int(taken.group(1)) * (1000 if taken.group(2) else 1):
        fail(f'perf lost {lost.group(1)} of {taken.group(1)} samples in {out}')
    samples = collections.Counter()
    for line in run(['perf', 'script', '-i', out, '-F', 'ip,sym,symoff', '--no-demangle']).splitlines():
        m = re.match(r'^\s*[0-9a-f]+\s+(\S+)\+0x([0-9a-f]+)', line)
        if m:
            samples[(m.group(1), int(m.group(2), 16))] += 1
    return samples, size * repeats, ghz


# --- One iteration's path --------------------------------------------------

def region(function, loop, block):
    return {b for b in function.loops[loop] if block in function.dominators[b]}


def edge_counts(function, blocks, counts):
    """How often each edge between blocks is taken, where the counts of the
    blocks given (gdb's hits) tell: what goes into a block and what leaves it
    add up to its count, solved for one edge at a time."""
    edges = {(b, s): None for b in range(len(function.blocks)) for _, s in function.successors[b]}
    equations = []
    for b in blocks:
        if b not in function.leaky:
            equations.append((counts[b], [(b, s) for _, s in function.successors[b]]))
        # The entry's count holds the calls too.
        if b != 0:
            equations.append((counts[b], [(p, b) for p in set(function.predecessors[b])]))
    solved = True
    while solved:
        solved = False
        for total, terms in equations:
            unknown = [t for t in set(terms) if edges[t] is None]
            if len(unknown) == 1:
                edges[unknown[0]] = max(total - sum(edges[t] for t in set(terms) if edges[t] is not None), 0)
                solved = True
    return {t: n for t, n in edges.items() if n is not None}


def iteration(function, head, profile, counts=None, strict=True):
    """The blocks of one iteration: from the header back to it, taking at
    each branch the more frequent side; an inner loop is left by its exit.
    With counts (gdb's hits of each block of the loop), a side's frequency
    is how often its edge is taken, where the counts tell (edge_counts), and
    else its block's count; without, the density of samples in the blocks of
    the loop that the side dominates, and where neither side has any, the
    back edge, else the fall-through."""
    body = function.loops[head]
    edges = edge_counts(function, body, counts) if counts is not None else {}
    path, visited, block = [], set(), head
    while True:
        visited.add(block)
        path.append(block)
        choices = [(how, s) for how, s in function.successors[block] if s in body and (s == head or s not in visited)]
        if not choices:
            if not strict:
                return None
            fail(f'{function.name}: no way back to the loop at {function.address(head):x} from {function.address(block):x}')
        if len(choices) == 1:
            how, block = choices[0]
        elif counts is not None:
            frequency = {s: edges.get((block, s), counts[s]) for _, s in choices}
            how, block = max(choices, key=lambda c: frequency[c[1]])
        else:
            def heat(choice):
                return profile.density([head] if choice[1] == head else region(function, head, choice[1]))

            if max(heat(c) for c in choices) > 0:
                how, block = max(choices, key=heat)
            else:
                back = [c for c in choices if c[1] == head]
                falls = [c for c in choices if c[0] == 'fall']
                how, block = (back or falls or choices)[0]
        if block == head:
            return path


def assembly(function, indices):
    """The instructions, as llvm-mca reads them: no addresses, branch targets
    as labels, alignment no-ops left out."""
    lines = []
    for i in indices:
        text = function.code[i][1]
        text = re.sub(r'\s+#.*$', '', text)
        op = mnemonic(text)
        if op.startswith('nop') or text.split()[-2:] == ['xchg', '%ax,%ax']:
            continue
        m = TARGET.match(text)
        if m and (op.startswith('j') or op == 'call'):
            text = f'{m.group(1)} .L{int(m.group(2), 16) - function.start:x}'
        lines.append(text)
    return lines


def mca(lines, cpu, name):
    path = os.path.join(work, f'{name}.s')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    result = subprocess.run(['llvm-mca-19', '-mtriple=x86_64-unknown-linux-gnu', f'-mcpu={cpu}',
                             f'-iterations={mca_iterations}', path], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f'llvm-mca-19 on {path} for {cpu}: {result.stderr.strip()}')
    with open(os.path.join(work, f'{name}.{cpu}.mca'), 'w') as f:
        f.write(result.stdout)
    iterations = int(re.search(r'^Iterations:\s+(\d+)', result.stdout, re.M).group(1))
    cycles = int(re.search(r'^Total Cycles:\s+(\d+)', result.stdout, re.M).group(1))
    throughput = float(re.search(r'^Block RThroughput:\s+([\d.]+)', result.stdout, re.M).group(1))
    resources[cpu] = re.findall(r'^\[\d+\]\s+- (\S+)', result.stdout, re.M)
    return cycles / iterations, throughput


resources = {}  # cpu -> the names of its model's resources


# --- gdb: how often each loop's header runs --------------------------------

def expected_output(program, input_path):
    """What the program writes on the input, run without gdb."""
    key = (program, input_path)
    if key not in outputs:
        with open(input_path) as stdin:
            outputs[key] = run([program], stdin=stdin)
    return outputs[key]


outputs = {}  # (program, input) -> its output


def signature(function):
    """The function's instructions, with its own addresses as offsets and
    the rip-relative displacements left out: the same in two programs where
    the compiler made the same code of it."""
    if not hasattr(function, 'signature'):
        lines = []
        for _, text in function.code:
            text = re.sub(r'-?0x[0-9a-f]+\(%rip\)', '(%rip)', re.sub(r'\s+#.*$', '', text))
            m = TARGET.match(text)
            if m and m.group(3) == function.symbol:
                text = f'{m.group(1)} +{int(m.group(2), 16) - function.start:x}'
            elif m:
                text = f'{m.group(1)} {m.group(3)}{m.group(4) or ""}'
            lines.append(text)
        function.signature = '\n'.join(lines)
    return function.signature


def hits(program, input_path, points):
    """How often the program reaches each point (function, block) on the
    input: gdb's count of a breakpoint at the block's first instruction, or,
    where a program counted before on the input has the same code for the
    function (signature()), the count there: the programs read the same
    numbers and call the kernels alike, and each hit stops the program, some
    0.3 ms here, so that the one-lane kernels' many iterations take minutes."""
    key = lambda point: (signature(point[0]), point[0].offset(point[1]), input_path)
    missing = [point for point in points if key(point) not in counted_before]
    for point, n in zip(missing, gdb_hits(program, input_path, missing) if missing else []):
        counted_before[key(point)] = n
    return {point: counted_before[key(point)] for point in points}


counted_before = {}  # (signature, offset, input) -> gdb's count


def gdb_hits(program, input_path, points):
    """gdb's count of each point, in their order. Displaced stepping is off:
    gdb steps over a breakpoint on a copy of the instruction elsewhere, and
    moves the address of a rip-relative operand for REX and VEX encodings
    but not for EVEX, so that a copied AVX-512 load reads the wrong place
    (scan_avx512 died of one). The output must be the program's own, or the
    counts are of some other run."""
    output_path = os.path.join(work, 'gdb-output.txt')
    commands = ['-ex', 'set debuginfod enabled off', '-ex', 'set displaced-stepping off',
                '-ex', f'starti < {input_path} > {output_path}']
    for function, block in points:
        commands += ['-ex', f"break *((char *) '{function.symbol}' + {function.offset(block)})"]
    for n in range(1, len(points) + 1):
        commands += ['-ex', f'ignore {n} 1000000000']
    commands += ['-ex', 'continue', '-ex', 'info breakpoints']
    out = run(['gdb', '-q', '-batch', '-nx'] + commands + ['--args', program])
    if 'exited normally' not in out:
        fail(f'gdb: {program} did not exit normally on {input_path}:\n{out[-2000:]}')
    with open(output_path) as f:
        if f.read() != expected_output(program, input_path):
            fail(f'gdb: {program} wrote other output on {input_path} under gdb than without it')
    counted, number = [0] * len(points), None
    for line in out.splitlines():
        m = re.match(r'^(\d+)\s+breakpoint\s', line)
        if m:
            number = int(m.group(1)) - 1
        m = re.search(r'breakpoint already hit (\d+) time', line)
        if m and number is not None:
            counted[number] = int(m.group(1))
    if number != len(points) - 1:
        fail(f'gdb: {len(points)} breakpoints set in {program}, {0 if number is None else number + 1} listed')
    return counted


def input_of(kind, size):
    return os.path.join(data, f'{kind}-{size}.txt')


def per_number_hits(program, kind, heads):
    """The heads' hits a number on the kind, (hits on 1,025 numbers - hits on
    1) / 1,024."""
    small, large = hits(program, input_of(kind, count_small), heads), hits(program, input_of(kind, count_large), heads)
    return {h: (large[h] - small[h]) / (count_large - count_small) for h in heads}


# --- The kernels ----------------------------------------------------------

def lanes(function, indices, pattern, bits):
    """Lanes of the widest register the pattern's instructions use: one for
    general registers and scalar floating point."""
    widest = 0
    for i in indices:
        text = function.code[i][1]
        op = mnemonic(text)
        if pattern.match(op):
            scalar = re.search(r'[^p][sd]$', op) and op.startswith(('sqrt', 'vsqrt'))
            width = bits if scalar else 512 if '%zmm' in text else 256 if '%ymm' in text else 128 if '%xmm' in text else bits
            widest = max(widest, width)
    return max(1, widest // bits)


def on_path(function, indices, pattern):
    return sum(1 for i in indices if pattern.match(mnemonic(function.code[i][1])))


MINIMUM = re.compile(r'^v?pminu[bwdq]$')
LOOPS = ['scan', 'small1', 'small2', 'base2', 'fermat', 'below', 'search']
ENTRY = {'scan': 'scan_{}', 'small1': 'sum_small_factors_{}', 'small2': 'sum_small_factors_{}',
         'base2': 'run_base2_tests_{}', 'fermat': 'find_large_factors_{}', 'below': 'find_large_factors_{}',
         'search': 'find_large_factors_{}'}
PROFILE = {'scan': 'random', 'small1': 'primes', 'small2': 'primes', 'base2': 'primes',
           'fermat': 'products', 'below': 'cubes', 'search': 'spread'}
TITLE = {'scan': 'block scan', 'small1': 'small primes, first round', 'small2': 'small primes, second round',
         'base2': "base-2 test's step", 'fermat': "Fermat's step",
         'below': 'primes below 1291, all numbers at once', 'search': 'step from both ends'}

# The microbenchmarks set against the model: each on a kind of numbers, and
# the loops it runs.
factoring = ['small1', 'small2', 'base2', 'fermat', 'below', 'search']
benchmark_loops = [('Base2Test/batched/primes', 'primes', ['base2']),
                   ('SumOfSmallestPrimeFactors/primes', 'primes', ['small1', 'small2', 'base2']),
                   ('SumOfSmallestPrimeFactors/products', 'products', factoring),
                   ('SumOfSmallestPrimeFactors/spread', 'spread', factoring),
                   ('SumOfSmallestPrimeFactors/random', 'random', factoring),
                   ('ReadBuffered/random', 'random', ['scan'])]
# The loops whose iterations a number are counted on each kind: those
# profiled on it, and those of its microbenchmarks.
counted_on = {kind: [l for l in LOOPS if PROFILE[l] == kind or any(
    kind == k and l in loops for _, k, loops in benchmark_loops)] for kind in sorted(set(PROFILE.values()))}


def source_numbers(path, pattern):
    """The numbers that the pattern's groups match in a source file: the
    constants that the machine code does not show."""
    with open(path) as f:
        m = re.search(pattern, f.read())
    if not m:
        fail(f'{path} no longer has {pattern!r}')
    return [int(g) for g in m.groups()]


# Each block of the search from both ends holds this many primes; a step of
# it tests this many blocks upwards and downwards, with one lane and with
# vectors; the second round of the small primes, with vectors, runs in chains
# of this many.
(prime_block,) = source_numbers('src/factor/large_primes.hpp', r'large_prime_block = (\d+);')
blocks_up = source_numbers('src/factor/large_factor_search.hpp',
                           r'up_blocks_per_step = U32s::width == 1 \? (\d+) : (\d+);')
blocks_down = source_numbers('src/factor/large_factor_search.hpp',
                             r'down_blocks_per_step = U32s::width == 1 \? (\d+) : (\d+);')
(chain_length,) = source_numbers('src/factor/small_factor_sum.hpp', r'chain_length = (\d+);')


def self_samples(function, profile, head):
    inner = set().union(*[function.loops[h] for h in function.inner_loops(head)]) if function.inner_loops(head) else set()
    return profile.blocks(function.loops[head] - inner)


def search_candidates(function, taken):
    """The loops that may be the step from both ends: those that multiply in
    blocks of their own (of no inner loop) and take no square root, but for
    the loops taken by other kernels."""
    def own(h):
        inner = set().union(*[function.loops[i] for i in function.inner_loops(h)])
        return function.instructions(function.loops[h] - inner)
    return [h for h, body in function.loops.items() if h not in taken and on_path(function, own(h), MULTIPLY)
            and not on_path(function, function.instructions(body), SQRT)]


def select(loop, function, profile, counts=None, among=None):
    """The header of the kernel's loop, picked by its characteristic: among
    the loops given or all, each loop's path by gdb's counts of its blocks
    where given, else by the samples."""
    among = function.loops if among is None else among
    blocks = {h: iteration(function, h, profile, counts, strict=False) or [] for h in among}
    paths = {h: function.instructions(b) for h, b in blocks.items()}
    multiplies = {h: on_path(function, p, MULTIPLY) for h, p in paths.items()}
    roots = {h: on_path(function, p, SQRT) for h, p in paths.items()}
    # The loops whose path runs through no inner loop: all but the scan's.
    leaves = [h for h in among if blocks[h] and not set(function.inner_loops(h)) & set(blocks[h])]
    hot = lambda h: self_samples(function, profile, h)
    if loop == 'scan':
        candidates = [h for h in among if not function.outer_loops(h)]
        chosen = max(candidates, key=lambda h: profile.blocks(function.loops[h]), default=None)
    elif loop == 'base2':
        candidates = [h for h in leaves if multiplies[h] > 0]
        chosen = max(candidates, key=lambda h: (multiplies[h], hot(h)), default=None)
    elif loop == 'fermat':
        candidates = [h for h in leaves if roots[h] > 0]
        chosen = max(candidates, key=hot, default=None)
    elif loop == 'search':
        # A step tests whole blocks upwards and downwards, more products than
        # any other loop of the kernel without a square root: the first
        # blocks downwards alone test fewer, the primes below 1291 one or a
        # few at a time. Its path goes by gdb's counts: by the samples it
        # would turn off into the rare tests of a hit, or past a block at a
        # jump that the compiler put there for an overflow of the index.
        candidates = [h for h in leaves if multiplies[h] > 0 and roots[h] == 0]
        chosen = max(candidates, key=lambda h: (multiplies[h], hot(h)), default=None)
    elif loop == 'below':
        # Cubes of primes below 1291 have all their factors found there, and
        # never reach the search from both ends.
        candidates = [h for h in leaves if multiplies[h] > 0 and roots[h] == 0]
        chosen = max(candidates, key=hot, default=None)
    else:
        candidates = sorted((h for h in leaves if multiplies[h] > 0), key=hot, reverse=True)[:2]
        if len(candidates) < 2:
            fail(f'{function.name}: fewer than two loops that multiply')
        first, second = sorted(candidates, key=lambda h: multiplies[h])
        chosen = first if loop == 'small1' else second
    if chosen is None:
        fail(f'{function.name}: no loop for the {TITLE[loop]}')
    if profile.blocks(function.loops[chosen]) == 0:
        fail(f'{function.name}: the loop for the {TITLE[loop]} at {function.address(chosen):x} has no samples on {PROFILE[loop]}')
    return chosen


def describe(loop, function, indices, repeats, numbers_a_block):
    """What one iteration does, from the instructions of its path (indices,
    each inner loop once) and how often each inner loop on it repeats."""
    m = on_path(function, indices, MULTIPLY)
    plural = lambda n, word: f'{n} {word if n == 1 else word[:-1] + "ies" if word.endswith("y") else word + "s"}'
    if loop == 'scan':
        how = (f'one at a time, in an inner loop ({", ".join(f"{r:.2f}" for r in repeats.values())} times a block)'
               if repeats else 'all at once, in vectors, with no inner loop on its path')
        return f'one 64-byte block and its numbers ({numbers_a_block:.2f} a block of random input), {how}'
    if loop in ('small1', 'small2'):
        w = lanes(function, indices, MULTIPLY, 32)
        what = 'one number' if w == 1 else f'one vector of {w} numbers'
        chains = ''
        if loop == 'small2' and w > 1:
            chains = f', in {plural(math.ceil(m / chain_length), "chain")} of {chain_length} side by side'
        return f'{what}: {"its parity and " if loop == "small1" else ""}{m} primes, a multiply each{chains}'
    if loop == 'base2':
        w = lanes(function, indices, MULTIPLY, 64)
        return (f'one bit of the exponent for {plural(m // 3, "vector")} of {plural(w, "lane")} '
                f'({m} multiplies, 3 a vector)')
    if loop == 'fermat':
        r = on_path(function, indices, SQRT)
        w = lanes(function, indices, SQRT, 32)
        return f'one step for {plural(r, "vector")} of {plural(w, "lane")}, a square root each'
    w = lanes(function, indices, MULTIPLY, 32)
    if loop == 'below':
        what = 'one number' if w == 1 else f'one vector of {w} numbers'
        return f'one prime on {what}, a multiply' if m == 1 else f'{m} primes on {what}, a multiply each'
    # The step from both ends: as many blocks as find_divisor_from_both_ends
    # tests in a step with this width, or the loop is another.
    up, down = (blocks_up[0], blocks_down[0]) if w == 1 else (blocks_up[1], blocks_down[1])
    if m * w != (up + down) * prime_block:
        fail(f'{function.name}: the loop picked for the {TITLE[loop]} at {function.code[indices[0]][0]:x} '
             f'tries {m * w} primes, not the {up} blocks up and {down} down of {prime_block} that a step tests')
    bound = 'and their minima' if on_path(function, indices, MINIMUM) else 'each against its own bound'
    return (f'{m * w} trial divisions of one number, {up} {"block" if up == 1 else "blocks"} of {prime_block} primes up '
            f'and {down} down: {plural(m, "multiply")} of {plural(w, "lane")}, {bound}')


# --- Per implementation ---------------------------------------------------

implementations = list(programs)
for stale in os.listdir(work):
    if stale.endswith(('.s', '.mca', '.loop')):
        os.remove(os.path.join(work, stale))
found = {}           # (loop, impl) -> what the loop is and its model
per_number = {}      # (impl, kind) -> {loop: iterations a number}
for impl in implementations:
    program = programs[impl]
    binary = Binary(program)
    # Three profiles of each kind: their samples together pick the loops,
    # and the fastest of the three is the measure, the moments when the
    # machine was busy elsewhere left out.
    profiles = {kind: [record(program, kind, n) for n in range(profile_runs)] for kind in sorted(set(PROFILE.values()))}
    functions = {}
    for loop in LOOPS:
        name = ENTRY[loop].format(impl)
        if name not in functions:
            functions[name] = Function(binary, name)
        function = functions[name]
        runs = [(Profile(function, {off: c for (sym, off), c in samples.items() if sym == function.symbol}),
                 numbers, ghz) for samples, numbers, ghz in profiles[PROFILE[loop]]]
        merged = collections.Counter()
        for samples, _, _ in profiles[PROFILE[loop]]:
            merged.update({off: c for (sym, off), c in samples.items() if sym == function.symbol})
        found[(loop, impl)] = dict(function=function, profile=Profile(function, merged), runs=runs)
    for loop in LOOPS:
        e = found[(loop, impl)]
        if loop != 'search':
            e['head'] = select(loop, e['function'], e['profile'])
    # Each block of a loop, on 200 numbers of the kind it is profiled on; for
    # the step from both ends, of every loop that may be it, which gdb's
    # counts then pick.
    search = found[('search', impl)]
    candidates = search_candidates(search['function'], {e['head'] for (l, i), e in found.items()
                                                        if i == impl and l != 'search' and e['function'] is search['function']})
    block_hits = {}
    for kind in sorted(set(PROFILE.values())):
        points = []
        for l in LOOPS:
            e = found[(l, impl)]
            if PROFILE[l] == kind:
                for h in candidates if l == 'search' else [e['head']]:
                    points += [(e['function'], b) for b in sorted(e['function'].loops[h]) if (e['function'], b) not in points]
        block_hits[kind] = hits(program, input_of(kind, count_blocks), points)
    for l in LOOPS:
        e = found[(l, impl)]
        e['counts'] = collections.defaultdict(int, {b: n for (f, b), n in block_hits[PROFILE[l]].items() if f is e['function']})
    search['head'] = select('search', search['function'], search['profile'], search['counts'], candidates)
    for l in LOOPS:
        found[(l, impl)]['inner'] = found[(l, impl)]['function'].inner_loops(found[(l, impl)]['head'])
    # Each kernel's loops are different loops.
    picked = {}
    for loop in LOOPS:
        e = found[(loop, impl)]
        other = picked.setdefault((e['function'].symbol, e['head']), loop)
        if other != loop:
            fail(f'{e["function"].name}: the {TITLE[other]} and the {TITLE[loop]} picked the same loop, '
                 f'at {e["function"].address(e["head"]):x}')
    # The headers of the loops and of the loops inside them, a number on
    # each kind that they are counted on.
    for kind, loops in counted_on.items():
        heads = []
        for loop in loops:
            e = found[(loop, impl)]
            heads += [(e['function'], h) for h in [e['head']] + e['inner'] if (e['function'], h) not in heads]
        counted = per_number_hits(program, kind, heads)
        per_number[(impl, kind)] = {l: counted[(found[(l, impl)]['function'], found[(l, impl)]['head'])] for l in loops}
        for l in LOOPS:
            e = found[(l, impl)]
            if PROFILE[l] == kind:
                e['inner_counts'] = {h: counted[(e['function'], h)] for h in e['inner']}

    # The path of one iteration, each inner loop on it repeated as often as
    # it runs an outer iteration; with a fractional repeat, the model of the
    # two whole repeats around it, interpolated.
    for loop in LOOPS:
        e = found[(loop, impl)]
        function, head = e['function'], e['head']
        path = iteration(function, head, e['profile'], e['counts'])
        e['path'] = path
        # Each profile's cycles an iteration on the loop and on the path, at
        # its clock; the fastest.
        iterations = lambda numbers: per_number[(impl, PROFILE[loop])][loop] * numbers
        e['measured'] = min((run.blocks(function.loops[head]) * period_ns * ghz / iterations(numbers),
                             run.blocks(set(path)) * period_ns * ghz / iterations(numbers),
                             run.blocks(set(path)) / max(run.blocks(function.loops[head]), 1))
                            for run, numbers, ghz in e['runs']) if iterations(1) else (math.nan,) * 3
        outer = per_number[(impl, PROFILE[loop])][loop]
        repeats = {h: e['inner_counts'][h] / outer for h in e['inner'] if h in path and outer}
        e['repeats'] = repeats
        inner_paths = {h: iteration(function, h, e['profile'], e['counts']) for h in repeats}

        def spliced(whole):
            blocks = []
            for b in path:
                if b in whole:
                    for _ in range(whole[b] - 1):
                        blocks.extend(inner_paths[b])
                blocks.append(b)
            return function.instructions(blocks)

        low = {h: max(1, math.floor(r)) for h, r in repeats.items()}
        high = {h: max(1, math.ceil(r)) for h, r in repeats.items()}
        tag = f'{loop}-{impl}'
        models_low = {cpu: mca(assembly(function, spliced(low)), cpu, tag) for cpu in models}
        models_high = models_low if low == high else {
            cpu: mca(assembly(function, spliced(high)), cpu, tag + '-more') for cpu in models}
        # One inner loop at most is repeated in these kernels; with more, the
        # first one's fraction interpolates.
        fraction = 0.0
        if low != high:
            h = next(h for h in repeats if low[h] != high[h])
            fraction = repeats[h] - low[h]
        e['cycles'] = {cpu: (1 - fraction) * models_low[cpu][0] + fraction * models_high[cpu][0] for cpu in models}
        e['rthroughput'] = {cpu: (1 - fraction) * models_low[cpu][1] + fraction * models_high[cpu][1] for cpu in models}
        indices = spliced(low)
        e['instructions'] = len(assembly(function, indices))
        e['code'] = [re.sub(r'-?0x[0-9a-f]+\(%rip\)', '(%rip)', line) for line in assembly(function, function.instructions(path))]
        blocks_a_number = per_number[(impl, 'random')]['scan']
        e['what'] = describe(loop, function, function.instructions(path), repeats,
                             1 / blocks_a_number if blocks_a_number else 0.0)
        with open(os.path.join(work, f'{tag}.loop'), 'w') as f:
            f.write(f'# {function.symbol}: the loop at +0x{function.offset(head):x}, {len(function.loops[head])} blocks; '
                    f'path {[hex(function.offset(b)) for b in path]}; inner loops repeated {repeats}\n'
                    f'# samples on {PROFILE[loop]}, offset, instruction\n')
            for i in indices:
                f.write(f'{e["profile"].at[i]:6d} {function.code[i][0] - function.start:6x}  {function.code[i][1]}\n')

# --- The microbenchmarks ----------------------------------------------------

benchmarks, micro_ghz = [], {}
with open(os.path.join(work, 'micro_clock.txt')) as f:
    for line in f:
        impl, before, after = line.split()
        micro_ghz[impl] = (float(before) + float(after)) / 2
        clocks.extend([float(before), float(after)])
        with open(os.path.join(work, f'micro_benchmarks-{impl}.json')) as results:
            benchmarks += json.load(results)['benchmarks']
for b in benchmarks:
    if b.get('error_occurred'):
        fail(f'{b["name"]}: {b.get("error_message", "failed")}')
# The fastest of the repetitions.
fastest = {}
for b in benchmarks:
    if b.get('run_type', 'iteration') == 'iteration':
        rate = b.get('items_per_second', b.get('bytes_per_second', 0))
        if rate > fastest.get(b['run_name'], {}).get('rate', 0):
            fastest[b['run_name']] = dict(b, rate=rate)


def bytes_a_number(kind):
    size = profile_size.get(kind, 1000000)
    path = os.path.join(data, f'{kind}-{size}.txt')
    with open(path, 'rb') as f:
        first = len(f.readline())
    return (os.path.getsize(path) - first) / size


# --- The table ------------------------------------------------------------

def fmt(x, digits=1):
    return f'{x:.{digits}f}'


out = []
w = out.append
w(f'Modeled and measured {time.strftime("%Y-%m-%d", time.gmtime())} '
  f'by bench/throughput.sh on {cpu_line}, {os.cpu_count()} cores'
  f'{", pinned to CPU " + os.environ["BENCH_CPU"] if pin else ""};')
w(f'suma at {tree}, each implementation built alone (build/bench/only-IMPLEMENTATION) with {compiler};')
w(f'{mca_version}, {mca_iterations} iterations a loop. LLVM names this CPU `{host_cpu}` (llc-19 --version, from CPUID).')
w(f'Cycles of measured times are at the clock measured just before and after each run, by a chain of dependent '
  f'adds (median of 5 runs of 2^28): it moved between {min(clocks):.2f} and {max(clocks):.2f} GHz.')
w('')
w('How each loop is found and what its path is: the header of bench/throughput.sh. Each modeled path, with perf\'s '
  'samples on its instructions, is in build/throughput/LOOP-IMPLEMENTATION.loop, and llvm-mca\'s reports beside it.')
w('')
w('## The loops')
w('')
w('What one iteration of each loop does, as the program has it:')
w('')
for loop in LOOPS:
    whats = collections.OrderedDict()
    for impl in implementations:
        whats.setdefault(found[(loop, impl)]['what'], []).append(impl)
    w(f'- {TITLE[loop]} (`{ENTRY[loop].format("IMPL")}`): ' +
      '; '.join(f'{", ".join(impls)}: {what}' for what, impls in whats.items()) + '.')
same = collections.OrderedDict()
for loop in LOOPS:
    for i, one in enumerate(implementations):
        for other in implementations[i + 1:]:
            if found[(loop, one)]['code'] == found[(loop, other)]['code']:
                same.setdefault((one, other), []).append(TITLE[loop])
for (one, other), titles in same.items():
    w('')
    w(f'{one} and {other} run the same instructions in these loops: {"; ".join(titles)}.')
w('')
w('## Cycles per iteration, modeled')
w('')
w("llvm-mca's Total Cycles over its iterations, on the path of one iteration; Block RThroughput, the bound from "
  'the ports alone, in brackets. The instructions are those of the path (the scan\'s with as many numbers as a '
  'block of random input has, interpolated between the whole numbers around it).')
w('')
header = '| loop | implementation | instructions |' + ''.join(
    f' {cpu}{" (this CPU)" if cpu == host_cpu else ""} |' for cpu in models)
if host_cpu not in cpus:
    header = header.replace(f' {host_cpu} |', f' this CPU ({host_cpu}) |')
w(header)
w('| --- | --- | ---: |' + ' ---: |' * len(models))
for loop in LOOPS:
    for impl in implementations:
        e = found[(loop, impl)]
        w(f'| {TITLE[loop]} | {impl} | {e["instructions"]} |' +
          ''.join(f' {fmt(e["cycles"][cpu])} ({fmt(e["rthroughput"][cpu])}) |' for cpu in models))
w('')
for one, other in ((x, y) for i, x in enumerate(models) for y in models[i + 1:]):
    if all(found[(l, impl)]['cycles'][one] == found[(l, impl)]['cycles'][other] and
           found[(l, impl)]['rthroughput'][one] == found[(l, impl)]['rthroughput'][other]
           for l in LOOPS for impl in implementations) and resources[one] == resources[other]:
        w(f'llvm-mca-19 models {one} and {other} alike, with the same resources ({", ".join(resources[one][:3])}, ...): '
          f'the two columns agree in every row.')
        w('')
w(f'## The model of this CPU ({host_cpu}) against the program')
w('')
w('Each loop in the program, run on a million numbers of the kind named (two million random ones) as often as '
  f'two seconds take: perf record -e cpu-clock, a sample every {period_ns // 1000} µs, the fastest of '
  f'{profile_runs} such profiles. The measured cycles of an '
  'iteration are the samples on the loop\'s blocks times the period, over its iterations, which gdb counts on '
  f'the same kind of numbers (on {count_large} numbers less on {count_small}: one chunk of the dialogue\'s 1,024); '
  'then those on the blocks of the modeled path '
  'alone, and their share. The blocks off the path are the exits, the rare branches, and the cost of their '
  'mispredictions, which llvm-mca does not model.')
w('')
w('| loop | implementation | input | iterations a number | model cycles | measured cycles | on the modeled path | on the path / model |')
w('| --- | --- | --- | ---: | ---: | ---: | ---: | ---: |')
for loop in LOOPS:
    for impl in implementations:
        e = found[(loop, impl)]
        kind = PROFILE[loop]
        model = e['cycles'][host_cpu]
        loop_cycles, path_cycles, share = e['measured']
        w(f'| {TITLE[loop]} | {impl} | {kind} | {per_number[(impl, kind)][loop]:.4g} | {fmt(model)} | '
          f'{fmt(loop_cycles)} | {fmt(path_cycles)} ({100 * share:.0f}%) | {path_cycles / model:.2f} |')
w('')
off = [(TITLE[l], impl, found[(l, impl)]['measured'][1] / found[(l, impl)]['cycles'][host_cpu])
       for l in LOOPS for impl in implementations]
off = [(t, i, r) for t, i, r in off if not 0.75 <= r <= 4 / 3]
if off:
    w('On the path, the measure is a third or more off the model for: ' +
      '; '.join(f'{t} {i} ({r:.2f})' for t, i, r in off) + '.')
    w('')
w('## The model of this CPU against the microbenchmarks')
w('')
w('The microbenchmarks\' time a number (the fastest of their repetitions) in cycles, beside the model: each loop\'s '
  'iterations a number (its column), as gdb counts them in the program on the same kind of numbers, times its '
  'modeled cycles, summed. The rest of the measured time is outside the modeled loops (setup of a group, the tests of the last '
  'few lanes, the pseudoprimes\' table, the search\'s first blocks, copies, the reader\'s buffers), or the model\'s '
  'error. On random numbers the dialogue\'s chunks of 1,024 leave groups part full, which take the loops of smaller '
  'groups; SumOfSmallestPrimeFactors\' pool leaves none, so there the counts fall a little short of its.')
w('')
w('| microbenchmark | ' + ' | '.join(TITLE[l] for l in LOOPS) + ' | model cycles | measured cycles | measured / model |')
w('| --- |' + ' ---: |' * (len(LOOPS) + 3))
for name, kind, loops in benchmark_loops:
    for impl in implementations:
        b = fastest.get(f'{name}/{impl}')
        if b is None:
            fail(f'no results of the microbenchmark {name}/{impl} in {work}/micro_benchmarks-{impl}.json')
        if 'items_per_second' in b:
            measured = micro_ghz[impl] * 1e9 / b['items_per_second']
        else:
            measured = micro_ghz[impl] * 1e9 / b['bytes_per_second'] * bytes_a_number(kind)
        counts = per_number[(impl, kind)]
        model = sum(counts[l] * found[(l, impl)]['cycles'][host_cpu] for l in loops)
        cells = [f'{counts[l]:.4g}' if l in loops else '' for l in LOOPS]
        w(f'| {name}/{impl} | ' + ' | '.join(cells) + f' | {fmt(model)} | {fmt(measured)} | {measured / model:.2f} |')
w('')
with open(table_path, 'w') as f:
    f.write('\n'.join(out))
print('\n'.join(out))
PYTHON
