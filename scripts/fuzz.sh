#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays every committed corpus (fuzz/corpus/<target>/),
# then fuzzes each target for a bounded time, several targets at once.
#
#   scripts/fuzz.sh [seconds per target]        default 30
#
# Environment: TARVIX_FUZZ_JOBS targets run at once (default: half the cores, at least 1);
# TARVIX_FUZZ_BUILD the build directory (default build/fuzz); TARVIX_FUZZ_WORK a directory to keep the run's corpora, logs and crash inputs in (default: a
# scratch directory that is removed afterwards, unless something was found). The targets run in
# that directory, so nothing they might write lands in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
seconds=${1:-30}
jobs=${TARVIX_FUZZ_JOBS:-$(($(nproc) / 2))}
[ "$jobs" -ge 1 ] || jobs=1
build=${TARVIX_FUZZ_BUILD:-$repo/build/fuzz}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTARVIX_BUILD_FUZZERS=ON -DTARVIX_BUILD_TESTS=OFF -DTARVIX_BUILD_BENCHMARKS=OFF \
      -DTARVIX_BUILD_TOOL=OFF >/dev/null
cmake --build "$build" --target fuzzers

work=${TARVIX_FUZZ_WORK:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
targets=()
for source in "$repo"/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  targets+=("${name%_fuzz}")
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Replays the committed inputs, so every past finding stays fixed.
for t in "${targets[@]}"; do
  echo "fuzz: replaying the corpus of $t"
  "$build/fuzz/${t}_fuzz" -runs=0 "$repo/fuzz/corpus/$t" >"replay-$t.log" 2>&1 ||
    { cat "replay-$t.log"; echo "fuzz: $t fails on its committed corpus (log in $work)"; exit 1; }
done

run() {
  local t=$1
  mkdir -p "corpus-$t"
  "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
    -dict="$build/fuzz/$t.dict" -artifact_prefix="$work/$t-" -print_final_stats=1 \
    "corpus-$t" "$repo/fuzz/corpus/$t" >"fuzz-$t.log" 2>&1
}

failed=()
running=0
pids=()
names=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  names+=("$t")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" 2>/dev/null || true
done

# Every target reports its last line of progress; a target that stopped on an input fails.
for t in "${targets[@]}"; do
  summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "fuzz-$t.log" | tail -1 || true)
  runs=$(grep -E '^stat::number_of_executed_units' "fuzz-$t.log" | awk '{print $2}' || true)
  if [ -z "$summary" ] || ls "$work/$t-"* >/dev/null 2>&1; then
    failed+=("$t")
    echo "fuzz: $t FOUND A FAILURE:"
    grep -E 'ERROR|check failed|runtime error|SUMMARY|Test unit written' "fuzz-$t.log" | head -20
  else
    echo "fuzz: $t ok, $runs executions: $summary"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failures in ${failed[*]}; inputs and logs are in $work"
  exit 1
fi
[ -n "${TARVIX_FUZZ_WORK:-}" ] || rm -rf "$work"
echo "fuzz: all targets passed"
