#!/bin/sh
# Runs a set of plans with every output, for comparing a change's outputs with the ones before:
#   bench/compare_outputs.sh TARVIX OUT_FOLDER      writes every output of each plan there
#   diff -r OLD_FOLDER NEW_FOLDER                   then shows what changed
# The plans: full spheres fitted with `fit --apply` from 24 to 1200 mm on 36 x 24, a fisheye, a
# resumed run, a grid with fewer columns near the poles, a dense grid, a partial field and
# bracketed series.
set -eu
tool=$(realpath "$1")
out=$2
mkdir -p "$out"
cd "$out"

outputs() { # name, then the plan's own arguments
    name=$1
    shift
    "$tool" plan "$@" --summary --check --svg "$name.svg" --pto "$name.pto" \
        --positions "$name.csv" --papywizard "$name.xml" -o "$name.script" \
        >"$name.summary" 2>"$name.err" || echo "exit $?" >>"$name.err"
}

for focal in 24 50 100 200 400 600 1200; do
    "$tool" fit --focal "$focal" --sensor 36x24 --apply "s$focal.cfg" >"s$focal.fit" 2>&1
    outputs "s$focal" "s$focal.cfg"
done
"$tool" fit --focal 8 --sensor 23.5x15.6 --projection equisolid --portrait \
    --apply fisheye.cfg >fisheye.fit 2>&1
outputs fisheye fisheye.cfg
outputs resumed s100.cfg --from-shot 37
"$tool" fit --focal 50 --sensor 36x24 --reduction --apply reduced.cfg >reduced.fit 2>&1
outputs reduced reduced.cfg
# 7,420 tiles of a 24 mm lens, overlapping far, with many frames in the views of the poles.
outputs dense --focal 24 --sensor 36x24 --set h-stopover-cnt=106 --set v-stopover-cnt=70 \
    --set v-l-angle=-60 --set v-h-angle=60
outputs partial s200.cfg --set h-angle=120 --set v-l-angle=-20 --set v-h-angle=40
# Bracketed series in each order, odd and even, with holds on either side of the trigger.
for order in 1 2 3 4; do
    for count in 4 5; do
        outputs "bracket$order-$count" s50.cfg --set bracketing=$count --set bracketing_step=6 \
            --set bracketing_order=$order --set exposure-time=0.25 --set h-angle=60 --set v-l-angle=-10 \
            --set v-h-angle=10
    done
done
