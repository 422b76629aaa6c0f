#!/usr/bin/env python3
"""How long a run takes on the simulated head against the run time the plan's summary gives.

For each case the tool plans with `tarvix plan --summary --pan-speed P --tilt-speed T` and shoots
the same configuration with `tarvix run --dry-run --pan-speed P --tilt-speed T`: the built-in
simulated Merlin/Orion head turning at those speeds, driven over the protocol in virtual time.
The default head has no acceleration time, as the simulated head has none. Prints one row a
case with both times and their difference; exit status 1 when one differs by more than 3 %.

    bench/run_time_vs_plan.py --tarvix build/test/tools/tarvix
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

LIMIT_PERCENT = 3.0

# name, settings, pan speed, tilt speed
CASES = [
    ("stops 12x3, 3 brackets", ["h-stopover-cnt=12", "v-stopover-cnt=3", "v-l-angle=-40",
                                "v-h-angle=40", "bracketing=3", "exposure-time=0.5"], 20, 15),
    ("stops 8x1, pan only", ["h-stopover-cnt=8", "v-stopover-cnt=1", "v-l-angle=0",
                             "v-h-angle=0", "exposure-time=1"], 40, 40),
    ("stops 16x5, fast drives", ["h-stopover-cnt=16", "v-stopover-cnt=5", "v-l-angle=-60",
                                 "v-h-angle=60", "exposure-time=0.1", "recover-time=0.5"], 90, 60),
    ("quickshot rows 10x2", ["quickshot=true", "h-stopover-cnt=10", "v-stopover-cnt=2",
                             "v-l-angle=-15", "v-h-angle=15"], 30, 30),
    ("columnwise 6x4", ["columnwise=true", "h-stopover-cnt=6", "v-stopover-cnt=4",
                        "v-l-angle=-45", "v-h-angle=45", "exposure-time=0.25"], 25, 10),
]


def seconds_in(pattern, text):
    match = re.search(pattern, text)
    return float(match.group(1)) if match else None


def measure(tool, folder, settings, pan, tilt):
    config = os.path.join(folder, "bench.cfg")
    if os.path.exists(config):
        os.remove(config)
    subprocess.run([tool, "config", "set", config] + settings, check=True, capture_output=True)
    speeds = ["--pan-speed", str(pan), "--tilt-speed", str(tilt)]
    plan = subprocess.run([tool, "plan", config, "--summary"] + speeds, capture_output=True,
                          text=True)
    run = subprocess.run([tool, "run", config, "--dry-run"] + speeds, capture_output=True,
                         text=True)
    planned = seconds_in(r"run time\s+\S+ \(([0-9.]+) s\) with the moves", plan.stdout)
    shot = seconds_in(r"dry run: the run would take \S+ \(([0-9.]+) s\)", run.stderr)
    if planned is None or shot is None:
        raise RuntimeError(f"no run time read:\n{plan.stdout}{plan.stderr}{run.stderr}")
    return planned, shot


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarvix", required=True)
    args = parser.parse_args()
    worst = 0.0
    print(f"{'case':28} {'plan s':>9} {'run s':>9} {'diff %':>7}")
    with tempfile.TemporaryDirectory() as folder:
        for name, settings, pan, tilt in CASES:
            planned, shot = measure(args.tarvix, folder, settings, pan, tilt)
            percent = 100.0 * (shot - planned) / planned
            worst = max(worst, abs(percent))
            print(f"{name:28} {planned:9.1f} {shot:9.1f} {percent:+7.2f}")
    print(f"largest difference {worst:.2f} % (limit {LIMIT_PERCENT} %)")
    return 0 if worst <= LIMIT_PERCENT else 1


if __name__ == "__main__":
    sys.exit(main())
