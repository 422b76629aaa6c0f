#!/usr/bin/env bash
# Sets up what is missing, then builds with warnings as errors and runs every test; then builds
# again with clang, AddressSanitizer and UndefinedBehaviorSanitizer (its check of conversions
# from floating point to integers too, which GCC's leaves out) and runs the whole suite once more.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTARVIX_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
# A sanitizer folder configured with another compiler starts afresh: CMake would drop the options
# given along with the compiler's change.
if [ -f build/sanitize/CMakeCache.txt ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' build/sanitize/CMakeCache.txt; then
  rm -rf build/sanitize
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_CXX_COMPILER=clang++ \
            -DCMAKE_BUILD_TYPE=Debug -DTARVIX_SANITIZE=ON -DTARVIX_BUILD_BENCHMARKS=OFF
echo "test: all suites passed"
