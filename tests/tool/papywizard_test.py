"""A plan's Papywizard shooting file, read as stitchers' importers read it.

For each case the tool writes the shooting file and the positions file of one plan. The XML is
parsed with Python's own parser; every pict must be the positions file's shot of the same place
in the list, with its bracket, yaw = pan, pitch = tilt and roll 0 (90 for a portrait camera,
whose images Hugin takes landscape with a quarter turn of roll); the header must give the
fields an importer takes (the sensor's crop factor, the lens type and focal length) and the
shooting as the plan makes it (orientation, bracketing, rows and columns, overlaps).

Exit status 0 when all pass, 1 on a failure.
"""

import argparse
import csv
import math
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FULL_FRAME_DIAGONAL = 43.2666

# name, lens (focal, sensor, projection, portrait), settings, extra plan arguments,
# rows, columns of the widest row, brackets
CASES = [
    ("bracketed rows", (24, (36, 24), "rectilinear", False),
     ["h-stopover-cnt=12", "v-stopover-cnt=3", "v-l-angle=-30", "v-h-angle=30", "bracketing=3",
      "bracketing_step=6", "exposure-time=0.25"], [], 3, 12, 3),
    ("portrait fisheye", (8, (23.5, 15.6), "equisolid", True),
     ["h-stopover-cnt=6", "v-stopover-cnt=3", "v-l-angle=-60", "v-h-angle=60"], [], 3, 6, 1),
    ("reduced rows to the poles", (16, (36, 24), "rectilinear", False),
     ["h-stopover-cnt=16", "v-stopover-cnt=7", "tilecount-reduction=true"], [], 7, 16, 1),
    ("quickshot sweeps", (50, (36, 24), "rectilinear", False),
     ["quickshot=true", "h-stopover-cnt=10", "v-stopover-cnt=2", "v-l-angle=-15",
      "v-h-angle=15"], [], 2, 10, 1),
    ("resumed run", (24, (36, 24), "rectilinear", False),
     ["h-stopover-cnt=8", "v-stopover-cnt=3", "v-l-angle=-40", "v-h-angle=40", "bracketing=2"],
     ["--from-shot", "9"], None, None, 2),
]

failures = []


def check(name, condition, detail=""):
    if not condition:
        print(f"FAILED: {name}: {detail}")
        failures.append(name)
    return condition


def plan(tool, folder, lens, settings, extra):
    focal, (width, height), projection, portrait = lens
    args = [tool, "plan", "--focal", str(focal), "--sensor", f"{width}x{height}",
            "--projection", projection, "--papywizard", "p.xml", "--positions", "p.csv",
            "-o", "p.script"] + extra
    if portrait:
        args.append("--portrait")
    for setting in settings:
        args.append(f"--set={setting}")
    run = subprocess.run(args, cwd=folder, capture_output=True, text=True)
    return run


def read_positions(path):
    with open(path, newline="") as f:
        rows = [line for line in f if not line.startswith("#")]
    return list(csv.DictReader(rows))


def angle(text):
    return float(text) if text else 0.0


def check_case(tool, case):
    before = len(failures)
    name, lens, settings, extra, rows, columns, brackets = case
    with tempfile.TemporaryDirectory() as folder:
        run = plan(tool, folder, lens, settings, extra)
        if not check(name, run.returncode == 0, f"exit {run.returncode}: {run.stderr}"):
            return
        root = ET.parse(os.path.join(folder, "p.xml")).getroot()
        shots = read_positions(os.path.join(folder, "p.csv"))
        if "--from-shot" in extra:
            # A resumed run's file, as its Hugin project, holds the whole panorama, while its
            # positions are what is left to shoot.
            whole = plan(tool, folder, lens, settings, [])
            if not check(name, whole.returncode == 0, f"whole plan: exit {whole.returncode}"):
                return
            shots = read_positions(os.path.join(folder, "p.csv"))

    check(name, root.tag == "papywizard", f"root {root.tag}")
    header = root.find("header")
    focal, (width, height), projection, portrait = lens
    sensor = header.find("camera/sensor")
    check(name, math.isclose(float(sensor.get("coef")),
                             FULL_FRAME_DIAGONAL / math.hypot(width, height), rel_tol=1e-5),
          f"crop factor {sensor.get('coef')}")
    lens_type = header.find("lens").get("type")
    check(name, lens_type == ("rectilinear" if projection == "rectilinear" else "fisheye"),
          f"lens type {lens_type}")
    check(name, float(header.find("lens/focal").text) == focal, "focal length")
    check(name, header.find("shooting").get("mode") == "mosaic", "mode")
    orientation = header.find("shooting/cameraOrientation").text
    check(name, orientation == ("portrait" if portrait else "landscape"),
          f"orientation {orientation}")
    nb = int(header.find("camera/bracketing").get("nbPicts"))
    check(name, nb == brackets, f"bracketing {nb}")
    mosaic = header.find("mosaic/nbPicts")
    if rows is not None:
        check(name, (int(mosaic.get("pitch")), int(mosaic.get("yaw"))) == (rows, columns),
              f"rows and columns {mosaic.attrib}")
    overlap = header.find("mosaic/overlap")
    values = [float(v) for v in overlap.attrib.values()]
    check(name, values and all(math.isfinite(v) and v < 1 for v in values) and
          float(overlap.get("minimum")) == min(values), f"overlaps {overlap.attrib}")

    picts = root.findall("shoot/pict")
    if not check(name, len(picts) == len(shots) > 0, f"{len(picts)} picts, {len(shots)} shots"):
        return
    for pict, shot in zip(picts, shots):
        position = pict.find("position")
        got = (int(pict.get("id")), int(pict.get("bracket")), float(position.get("yaw")),
               float(position.get("pitch")), float(position.get("roll")))
        wanted = (int(shot["shot"]), int(shot["bracket"]), angle(shot["pan"]),
                  angle(shot["tilt"]), 90.0 if portrait else 0.0)
        if not check(name, got == wanted, f"pict {got} for shot {wanted}"):
            return
    # A new stack starts at each bracket 1, as importers group the exposures of a tile.
    starts = sum(1 for p in picts if p.get("bracket") == "1")
    check(name, starts == len(picts) // brackets, f"{starts} stacks")
    if len(failures) == before:
        print(f"ok: {name} ({len(picts)} picts)")


def check_refusal(tool):
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([tool, "plan", "--papywizard", "p.xml"], cwd=folder,
                             capture_output=True, text=True)
        check("without the lens", run.returncode == 2 and "--papywizard" in run.stderr and
              not os.path.exists(os.path.join(folder, "p.xml")),
              f"exit {run.returncode}: {run.stderr}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarvix", required=True)
    tool = os.path.abspath(parser.parse_args().tarvix)
    for case in CASES:
        check_case(tool, case)
    check_refusal(tool)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
