#!/usr/bin/env bash
# Builds the fuzzers if needed and runs each for SECONDS seconds.
#   fuzz/run.sh SECONDS [NAME...]     NAME: ini, html, ... (default: every fuzz_*.cpp)
# Fails on any crash, sanitizer report, leak, timeout (10 s per input) or memory blow-up
# (2 GB). Inputs the fuzzers find go to a scratch folder (FUZZ_WORK, default
# build-fuzz/fuzz-work/NAME), never into fuzz/corpus; a failing input is saved there as
# crash-*, leak-*, timeout-* or oom-*, to be fixed in the code and then added to the corpus.
# FUZZ_PARALLEL=N runs N fuzzers at once (default 1). FUZZ_RUNS=N also ends each fuzzer after
# N executions (the long run: FUZZ_RUNS=10000000 fuzz/run.sh 604800).
# FUZZ_CHUNK=S restarts each fuzzer every S seconds from its folder until SECONDS (or
# FUZZ_RUNS executions in all) are used up: a fuzzer process slows as it ages (on this
# machine `lingo` went from 2,000 inputs a second to 1,050 within 20 minutes, the sanitizer's
# allocator taking 12% of the time at first and 42% later), and a fresh one from the same
# inputs is back at full speed. FUZZ_RUNS=10000000 FUZZ_CHUNK=300 fuzz/run.sh 7200 lingo
# Every run, and every chunk of one, adds a line to WORK/NAME/runs.tsv (when, commit,
# executions, seconds, coverage, features, outcome): a fuzzer continued from its folder's
# inputs over several runs keeps a record of all the executions it has done, and on which
# version of the code.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [NAME...]}
shift
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
WORK=${FUZZ_WORK:-$BUILD/fuzz-work}
PARALLEL=${FUZZ_PARALLEL:-1}
JOBS=${TRAWLEX_JOBS:-$(nproc)}

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for f in fuzz/fuzz_*.cpp; do
        n=${f#fuzz/fuzz_}
        names+=("${n%.cpp}")
    done
fi

if [ ! -f "$BUILD/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= \
        -DTRAWLEX_GUI=OFF -DTRAWLEX_BENCH=OFF -DTRAWLEX_FUZZ=ON
fi
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

# Which dictionary a fuzzer's format uses.
dict_of() {
    case "$1" in
        ini | lingo) echo fuzz/dict/ini.dict ;;
        *) [ -f "fuzz/dict/$1.dict" ] && echo "fuzz/dict/$1.dict" ;;
    esac
}

# malloc_context_size=2: the stacks kept for every allocation stop at its direct caller.
# Deeper, they pass through the system's Qt and libxml2, built without frame pointers,
# where the fast unwinder reads stale stack words: nearly every allocation then has a
# stack of its own, all kept for the run, and the store's lookups came to take half the
# time (and a gigabyte). Only reports are affected, never what is found; a finding is
# replayed with ASAN_OPTIONS=detect_leaks=1 for full stacks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:malloc_context_size=2}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# One fuzzer process; sets outcome, execs, secs, cov and ft, and adds its line to runs.tsv.
run_chunk() {
    local n=$1 dir=$2 chunk=$3 runs=$4 dict status=0 started=$SECONDS
    local args=(-max_total_time="$chunk" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                -artifact_prefix="$dir/artifacts/")
    [ -n "$runs" ] && args+=(-runs="$runs")
    dict=$(dict_of "$n" || true)
    [ -n "$dict" ] && args+=(-dict="$dict")
    # The first folder receives new inputs; the repository's seeds are only read.
    "$BUILD/fuzz/fuzz_$n" "${args[@]}" "$dir/corpus" "fuzz/corpus/$n" >"$dir/log" 2>&1 || status=$?
    # 72: libFuzzer's exit code when stopped by Ctrl+C or a signal, not a finding.
    case $status in 0) outcome=ok ;; 72) outcome=stopped ;; *) outcome=FAILED ;; esac
    secs=$((SECONDS - started))
    execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo '?')
    cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || echo '?')
    ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || echo '?')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" \
        "$(git rev-parse --short HEAD 2>/dev/null || echo '?')" "$execs" "$secs" "$cov" "$ft" \
        "$outcome" >>"$dir/runs.tsv"
}

run_one() {
    local n=$1 dir="$WORK/$1" outcome execs secs cov ft
    local chunk=${FUZZ_CHUNK:-$seconds} total=0 used=0 left runs=
    # libFuzzer takes a total time of 0 as no limit at all.
    [[ $chunk =~ ^[0-9]+$ ]] && [ "$chunk" -ge 1 ] || chunk=$seconds
    mkdir -p "$dir/corpus" "$dir/artifacts"
    while :; do
        left=$((seconds - used))
        [ "$chunk" -gt "$left" ] && chunk=$left
        [ -n "${FUZZ_RUNS:-}" ] && runs=$((FUZZ_RUNS - total))
        run_chunk "$n" "$dir" "$chunk" "$runs"
        [ "$execs" = '?' ] && break
        total=$((total + execs)) used=$((used + secs))
        [ "$outcome" = ok ] || break
        # A chunk shorter than a few seconds would spend them loading the inputs.
        [ $((seconds - used)) -ge 5 ] || break
        [ -z "${FUZZ_RUNS:-}" ] || [ "$total" -lt "$FUZZ_RUNS" ] || break
    done
    if [ "$outcome" = ok ]; then
        printf 'fuzz_%-12s ok    %10s executions  %6s s  cov %s  ft %s\n' "$n" "$total" "$used" "$cov" "$ft"
        return 0
    fi
    printf 'fuzz_%-12s %s (log: %s)\n' "$n" "$outcome" "$dir/log"
    grep -E 'ERROR|SUMMARY|check failed|runtime error|Test unit written' "$dir/log" | head -20 || true
    return 1
}

failed=0
pids=()
for n in "${names[@]}"; do
    if [ "$PARALLEL" -le 1 ]; then
        run_one "$n" || failed=1
        continue
    fi
    run_one "$n" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$PARALLEL" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
