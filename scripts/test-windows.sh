#!/usr/bin/env bash
# Cross-builds the libraries, the tool and every test program for Windows x64 with mingw-w64
# (warnings as errors), runs each test program under wine once (one wine process per program:
# letting ctest discover every test through wine costs a wine start per test), builds the ZIP
# package and an outside host against it, and ends with a line "N passed, M failed".
# Installs what is missing first, as scripts/setup.sh does. Headless: no display is used.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(cmake ninja-build googletest libcli11-dev mingw-w64 wine wine64 unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "test-windows: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=${TARVIX_WINDOWS_BUILD:-build/win}
deps=$build-deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
mkdir -p "$build" "$deps"
build=$(cd "$build" && pwd)
deps=$(cd "$deps" && pwd)

# Wine of its own in the build folder, quiet, with no display and without the downloads of
# Mono and Gecko that a new prefix would offer.
export WINEPREFIX=$deps/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
wine=wine
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
wineserver=wineserver
[ -x /usr/lib/wine/wineserver64 ] && wineserver=/usr/lib/wine/wineserver64

# GoogleTest from Debian's sources, into a prefix of this build.
gtest=$deps/googletest
if [ ! -f "$gtest/stamp" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$gtest/prefix" >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
  touch "$gtest/stamp"
fi

# CLI11 is header only: its folder alone, never all of the build machine's /usr/include, where
# the cross compiler would meet glibc's headers.
cli11=$deps/cli11
mkdir -p "$cli11/include"
ln -sfn /usr/include/CLI "$cli11/include/CLI"
cat >"$cli11/CLI11Config.cmake" <<EOF
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$cli11/include")
endif()
EOF

start=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTARVIX_WARNINGS_AS_ERRORS=ON -DTARVIX_BUILD_TESTS=ON -DTARVIX_BUILD_TOOL=ON \
      -DTARVIX_BUILD_BENCHMARKS=OFF -DTARVIX_BUILD_FUZZERS=OFF \
      -DGTest_DIR="$gtest/prefix/lib/cmake/GTest" -DCLI11_DIR="$cli11" >/dev/null
cmake --build "$build" -j "$jobs"

bin=$build/bin
"$wineserver" -p 2>/dev/null || true # one server for every program below
"$wine" wineboot --init >/dev/null 2>&1 || true
trap '"$wineserver" -k 2>/dev/null || true' EXIT

passed=0
failed=0
skipped=0
failures=()
log=$build/test-logs
mkdir -p "$log"
# The count of one attribute of the report's <testsuites> line.
count() { sed -n "s/.*<testsuites tests=\"[0-9]*\".* $1=\"\([0-9]*\)\".*/\1/p" "$2" | head -1; }
# Whether every Filvora_x64.dll that wine's loader trace (WINEDEBUG=+loaddll) in log $1 names is
# the one in folder $2: Loaded L"Z:\\work\\...\\Filvora_x64.dll" at ...
loaded_only_from() {
  local paths
  paths=$(grep -o 'Loaded L"[^"]*"' "$1" | grep -i 'filvora_x64\.dll"' |
            sed 's/^Loaded L"[A-Za-z]://; s/"$//; s/\\\\/\//g; s/\\/\//g' | sort -u)
  [ -n "$paths" ] && ! grep -qvixF "$2/Filvora_x64.dll" <<<"$paths"
}
# Runs one test program under wine from the build folder (further arguments go to the program)
# and counts its tests as those of `name`. With `expect_filvora` set to a folder, the program
# fails unless it loaded the Filvora_x64.dll of that folder.
expect_filvora=""
run_program() {
  local program=$1 name=$2
  shift 2
  xml=$log/$name.xml
  rm -f "$xml"
  local attempt
  for attempt in 1 2; do
    set +e
    (cd "$build" && timeout 900 "$wine" "$program" --gtest_brief=1 \
       --gtest_output="xml:Z:$(printf '%s' "$xml" | tr / '\\')" "$@") >"$log/$name.log" 2>&1
    rc=$?
    set -e
    # Wine losing its own server under a loaded machine, or failing to initialise the DLLs of
    # a child the program starts (STATUS_DLL_INIT_FAILED, 0xC0000142), says nothing of the
    # program: run it once more, on a server started afresh. Anything else counts as it is.
    [ "$rc" -ne 0 ] && grep -Ec 'wine client error|ended by exception 0xC0000142' \
      "$log/$name.log" >/dev/null || break
    [ "$attempt" -eq 1 ] || break
    echo "test-windows: $name: wine failed under the program (its server, or a child's start); running it once more"
    "$wineserver" -p 2>/dev/null || true
    rm -f "$xml"
  done
  # A program that dies under wine (a stack overflow, for one) may still end with status 0.
  if [ "$rc" -eq 0 ] && [ ! -f "$xml" ]; then
    echo "test-windows: the program ended without its report" >>"$log/$name.log"
    rc=126
  fi
  if [ "$rc" -eq 0 ] && [ -n "$expect_filvora" ] &&
     ! loaded_only_from "$log/$name.log" "$expect_filvora"; then
    echo "test-windows: not the Filvora_x64.dll of $expect_filvora" >>"$log/$name.log"
    rc=125
  fi
  tests=0 failures_here=0 skipped_here=0
  if [ -f "$xml" ]; then
    tests=$(sed -n 's/.*<testsuites tests="\([0-9]*\)".*/\1/p' "$xml" | head -1)
    failures_here=$(count failures "$xml")
    skipped_here=$(grep -c 'result="skipped"' "$xml" || true)
  fi
  : "${tests:=0}" "${failures_here:=0}" "${skipped_here:=0}"
  passed=$((passed + tests - failures_here - skipped_here))
  skipped=$((skipped + skipped_here))
  # A program that ended without its report, or failed with none of its tests failing, counts
  # as one failure of its own.
  if [ "$rc" -ne 0 ] && [ "$failures_here" -eq 0 ]; then failures_here=1; fi
  failed=$((failed + failures_here))
  if [ "$rc" -ne 0 ]; then
    failures+=("$name (exit $rc, log $log/$name.log)")
    echo "test-windows: $name FAILED"
  else
    echo "test-windows: $name ok (${tests:-0} tests, ${skipped_here:-0} skipped)"
  fi
}
for program in "$bin"/*_test.exe; do
  run_program "$program" "$(basename "$program" .exe)"
done

# A COM port under wine: the Windows probe opens COM5, which wine maps to the pseudo-terminal of
# the native simulated head, asks its firmware and counts and moves the pan axis; and once more
# on a head that falls silent after opening, which must fail within its tries, not hang.
native=$deps/native
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_BUILD_BENCHMARKS=OFF \
      -DTARVIX_BUILD_FUZZERS=OFF -DTARVIX_BUILD_TESTS=ON -DTARVIX_BUILD_TOOL=ON >/dev/null
cmake --build "$native" -j "$jobs" --target tarvix_head_sim >/dev/null
# Whether the log `$1` holds a line matching `$2`, its carriage returns dropped. grep reads it to
# the end: a grep -q that stops early would end tr with SIGPIPE, which pipefail counts as a fault.
log_has() {
  tr -d '\r' <"$1" | grep -c -- "$2" >/dev/null
}
com_port_check() {
  local name=$1 expect_rc=$2 expect=$3
  shift 3
  local out=$log/$name.log rc
  coproc SIM { exec "$native/tests/head/tarvix_head_sim" "$@"; }
  local pty
  read -r -t 10 pty <&"${SIM[0]}" || pty=""
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
  set +e
  (cd "$build" && timeout 60 "$wine" "$bin/tarvix_head_probe.exe" COM5 45) >"$out" 2>&1
  rc=$?
  set -e
  eval "exec ${SIM[1]}>&-"
  wait "$SIM_PID" 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com5"
  if [ -n "$pty" ] && [ "$rc" -eq "$expect_rc" ] && log_has "$out" "$expect"; then
    passed=$((passed + 1))
    echo "test-windows: $name ok"
  else
    failed=$((failed + 1))
    failures+=("$name (exit $rc, log $out)")
    echo "test-windows: $name FAILED"
  fi
}
com_port_check head.com_port 0 '^pan 44\.9999$' --echo --time-scale 20
com_port_check head.com_port_silent 3 'no good answer to :L1 in 3 tries' --answer-commands 4

# tarvix.exe run on COM6, which wine maps to the pseudo-terminal of the native simulated head:
# a plan of six stops shot whole, each press counted in the simulator's record.
run_on_com_port() {
  local name=tool.run_com_port
  local out=$log/$name.log record=$log/$name.record work=$log/$name.folder rc pty presses
  rm -rf "$work" "$record"
  mkdir -p "$work"
  coproc RUN_SIM { exec "$native/tests/head/tarvix_head_sim" --speed 1000 --record "$record"; }
  read -r -t 10 pty <&"${RUN_SIM[0]}" || pty=""
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com6"
  set +e
  (cd "$work" && timeout 120 "$wine" "$bin/tarvix.exe" run --head COM6 --pan-speed 1000 \
     --tilt-speed 1000 --answer-timeout 500 --set h-stopover-cnt=3 --set v-stopover-cnt=2 \
     --set v-l-angle=-20 --set v-h-angle=20 --set exposure-time=0.02 --set trigger-time=20 \
     --set preshoot-time=0 --set recover-time=0) >"$out" 2>&1
  rc=$?
  set -e
  eval "exec ${RUN_SIM[1]}>&-"
  wait "$RUN_SIM_PID" 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com6"
  presses=$(grep -c ' press ' "$record" 2>/dev/null || true)
  if [ -n "$pty" ] && [ "$rc" -eq 0 ] && [ "$presses" = 6 ] &&
     log_has "$out" '6 shots taken'; then
    passed=$((passed + 1))
    echo "test-windows: $name ok"
  else
    failed=$((failed + 1))
    failures+=("$name (exit $rc, $presses presses, log $out)")
    echo "test-windows: $name FAILED"
  fi
}
run_on_com_port

# The programs of tests/standin/programs.txt once more, with the stand-in stream library of the
# seven documented calls in place of the project's Filvora_x64.dll: each in a folder of its own
# beside the stand-in, the settings library and mingw's runtime, where Windows looks for DLLs
# first. Wine's loader trace tells which Filvora_x64.dll was loaded.
standin_runs=$build/standin-runs
rm -rf "$standin_runs"
while IFS= read -r entry; do
  case $entry in [a-z]*) ;; *) continue ;; esac
  program=${entry%%:*}
  args=()
  [ "$entry" = "$program" ] || args=("--gtest_filter=${entry#*:}")
  dir=$standin_runs/$program
  mkdir -p "$dir"
  cp "$bin/$program.exe" "$build/tests/standin/Filvora_x64.dll" "$bin/TARVIXsettings_x64.dll" \
     "$bin/libstdc++-6.dll" "$bin/libgcc_s_seh-1.dll" "$bin/libwinpthread-1.dll" "$dir/"
  find "$bin" -maxdepth 1 -iname '*gtest*.dll' -exec cp {} "$dir/" \; # when built shared
  expect_filvora=$dir WINEDEBUG=-all,+loaddll
  run_program "$dir/$program.exe" "standin.$program" "${args[@]}"
  expect_filvora="" WINEDEBUG=-all
done <tests/standin/programs.txt

# The ZIP package, and an outside host built with mingw against it (through the CMake package
# and through pkg-config), run under wine beside the package's DLLs.
(cd "$build" && cpack -G ZIP >/dev/null)
package=$(ls -t "$build"/*.zip | head -1)
host=$deps/host
rm -rf "$host"
mkdir -p "$host/package"
unzip -q "$package" -d "$host/package"
config=$(find "$host/package" -name TARVIXsettingsConfig.cmake -printf '%h\n' | head -1)
prefix=${config%/lib/cmake/TARVIXsettings}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
set +e
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
  cmake -S tests/package/consumer -B "$host/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DTARVIXsettings_DIR="$config" \
        -DEXPECTED_VERSION="$version" >"$host/log" 2>&1 &&
  cmake --build "$host/build" >>"$host/log" 2>&1
rc=$?
for exe in consumer consumer_pkgconfig; do
  if [ "$rc" -eq 0 ]; then
    cp "$host/build/$exe.exe" "$prefix/bin/" &&
      (cd "$host" && "$wine" "$prefix/bin/$exe.exe" "Z:$(printf '%s' "$host" | tr / '\\')") >>"$host/log" 2>&1
    rc=$?
  fi
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    echo "test-windows: $exe (installed package) ok"
  else
    failed=$((failed + 1))
    failures+=("$exe (exit $rc, log $host/log)")
    echo "test-windows: $exe (installed package) FAILED"
  fi
done
set -e

for f in "${failures[@]}"; do echo "test-windows: failed: $f"; done
echo "test-windows: $passed passed, $failed failed, $skipped skipped ($(( $(date +%s) - start )) s)"
[ "$failed" -eq 0 ]
