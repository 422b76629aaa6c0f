#!/usr/bin/env bash
# Builds the libraries and their thread tests with clang's ThreadSanitizer and runs the tests
# and an outside host of the installed package; any report fails them. Other sanitizers' names build the libraries and a host of them (the
# thread test program) with that sanitizer's flags as hosts and fuzzing services set them, and
# run that host once where the sanitizer allows the uninstrumented C++ library.
#
#   scripts/tsan.sh [thread|address|undefined|memory|fuzzer]...     default thread
#
# Build folders: build/tsan, and build/san-<name> for the others.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The compile flags of each sanitizer, as hosts and fuzzing services set them.
flags_of() {
  case "$1" in
    thread) echo "-fsanitize=thread" ;;
    address) echo "-fsanitize=address -fno-omit-frame-pointer" ;;
    undefined) echo "-fsanitize=undefined -fno-sanitize-recover=all" ;;
    memory) echo "-fsanitize=memory -fno-omit-frame-pointer" ;;
    fuzzer) echo "-fsanitize=fuzzer-no-link,address -fsanitize-address-use-after-scope" ;;
    *) return 1 ;;
  esac
}

check() {
  local sanitizer=$1 build=build/san-$1
  [ "$sanitizer" != thread ] || build=build/tsan
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS=$(flags_of "$sanitizer")" -DTARVIX_WARNINGS_AS_ERRORS=ON \
        -DTARVIX_BUILD_TESTS=ON -DTARVIX_BUILD_TOOL=OFF -DTARVIX_BUILD_BENCHMARKS=OFF \
        -DTARVIX_BUILD_FUZZERS=OFF >/dev/null
  cmake --build "$build" --target threads_test
  case "$sanitizer" in
    # The thread tests, and an outside host built against the installed package.
    thread) ctest --test-dir "$build" -R '^(Threads\.|package_consumer$)' --no-tests=error \
                  --output-on-failure ;;
    # MemorySanitizer reports every use of the uninstrumented C++ library: built, not run.
    memory) ;;
    *) "$build/tests/threads_test" --gtest_brief=1 ;;
  esac
}

sanitizers=("${@:-thread}")
for sanitizer in "${sanitizers[@]}"; do
  flags_of "$sanitizer" >/dev/null ||
    { echo "usage: scripts/tsan.sh [thread|address|undefined|memory|fuzzer]..." >&2; exit 2; }
done
for sanitizer in "${sanitizers[@]}"; do
  check "$sanitizer"
done
echo "tsan: ${sanitizers[*]} passed"
