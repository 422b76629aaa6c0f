#!/bin/sh
# The peak memory (largest resident set, as /usr/bin/time -v reports it) and the time of whole
# plan commands on full spheres fitted from 24 to 1200 mm on 36 x 24, for each set of outputs:
#   bench/plan_memory.sh TARVIX [FOCAL...]      (a Release build: build/release/tools/tarvix)
# Each figure is the best of five runs. The outputs go to a temporary folder, removed at the end.
set -eu
tool=$(realpath "$1")
shift
[ $# -gt 0 ] || set -- 24 400 600 1200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Prints "seconds kilobytes" of the best of five runs of the plan command given.
best() {
    best_s="" best_kb=""
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f "%e %M" -o run.time "$tool" plan "$@" >/dev/null 2>run.err ||
            { cat run.err >&2; exit 1; }
        read -r s kb <run.time
        if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
        if [ -z "$best_s" ] || [ "$(echo "$s < $best_s" | bc)" = 1 ]; then best_s=$s; fi
    done
    echo "$best_s $best_kb"
}

row() { # label, then the plan's arguments
    label=$1
    shift
    best "$@" | awk -v l="$label" '{ printf "  %-34s %6.2f s %7.1f MB\n", l, $1, $2 / 1024 }'
}

for focal in "$@"; do
    "$tool" fit --focal "$focal" --sensor 36x24 --apply "s$focal.cfg" >/dev/null 2>&1
    tiles=$("$tool" plan "s$focal.cfg" --summary 2>/dev/null | sed -n 's/^tiles *//p')
    echo "$focal mm sphere, $tiles tiles:"
    row "-o (the script alone)" "s$focal.cfg" -o s.script
    row "--summary --check" "s$focal.cfg" --summary --check
    row "--summary --check --svg" "s$focal.cfg" --summary --check --svg s.svg
    row "every output" "s$focal.cfg" --summary --check --svg s.svg --pto s.pto \
        --positions s.csv --papywizard s.xml -o s.script --log s.log
    row "every output, --from-shot 2" "s$focal.cfg" --from-shot 2 --summary --check --svg s.svg \
        --pto s.pto --positions s.csv --papywizard s.xml -o s.script --log s.log
done
