#!/usr/bin/env bash
# Sets up what is missing, builds the library and the tarvix tool, then plans the shipped
# example run: prints its summary and writes the operation script, the shot positions and a
# picture of the plan into build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

out=build/demo
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_BUILD_TESTS=OFF \
      -DTARVIX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$out" --target tarvix -j "$(nproc)"

"$out/tools/tarvix" plan examples/panorama.cfg --summary -o "$out/panorama.script" \
    --positions "$out/panorama.csv" --svg "$out/panorama.svg"
if command -v rsvg-convert >/dev/null; then
  rsvg-convert "$out/panorama.svg" -o "$out/panorama.png"
fi
echo
echo "demo: wrote $out/panorama.script, $out/panorama.csv and $out/panorama.svg" \
     "$([ -f "$out/panorama.png" ] && echo "(and panorama.png)")"
