"""A plan's Hugin project, checked by Hugin's own remapper.

For each lens, the tool plans a small grid and writes its project and its positions file.
Every frame is rendered from a seeded pattern on the sphere as a camera at the planned pan and
tilt (from the positions file, not the project) would see it through that lens (from the
test's own numbers, not the project), and saved under the name the project gives it. nona
then remaps the frames by the project's yaw, pitch and angle of view, and each remapped frame
must match the pattern where it lands. The same project with yaw and pitch mirrored must miss:
that shows the comparison can tell a wrong sign. checkpto must read every image. A circular
fisheye's frames are dark beyond their circle, so that a project that does not crop them there
misses.

A resumed run's project holds every image of the whole panorama where the whole plan takes it,
named on from the first run's numbers and, with --resume-image, from that number at the
resume; it must pass the same checks. So must a preset's plan, which shoots a list of places
rather than a grid.

A portrait camera's Papywizard file is taken as Hugin takes it. Hugin's importer
(src/hugin1/hugin/PapywizardImport.cpp) runs on a project that already holds the images, which
Hugin read with their orientation tags, and sets each image's yaw, pitch and roll to the file's
and its angle of view from the file's focal length and crop factor; Hugin has no command-line
importer, so the test does that to the project pto_gen makes of the images. The images are
stored as a camera stores them: landscape, the scene on its side, with orientation tag 6. pto_gen
must read the tag as roll 90; the project with the file's roll must land every frame where the
pattern is, and with roll 0 or 270 none.

Exit status 0 when all pass, 1 on a failure, 77 when a tool or module is missing.
"""
import xml.etree.ElementTree as ET

import argparse
import csv
import math
import os
import re
import subprocess
import sys
import tempfile
import time

SKIP = 77

try:
    import numpy as np
    from PIL import Image
except ImportError as error:  # the suite skips, with the reason
    print(f"skipped: {error} (install python3-numpy and python3-pil)")
    sys.exit(SKIP)

FRAME_WIDTH = 220  # pixels across a landscape frame; its height takes the sensor's aspect
# Mean error of a frame that lands where it was taken, of 255: frames land within half a level;
# a circular fisheye described without its radial terms misses by more than 2.
MATCH_LEVELS = 1.5
MISS_LEVELS = 10.0  # a frame placed with a wrong sign misses by more than this
MIRROR_MOVES = 30.0  # degrees a frame must move under the mirror for the miss to be asked
LEAST_CORRELATION = 0.97  # bracketed frames, which nona corrects for exposure

# name, lens options, grid settings
CASES = [
    ("rectilinear", ["--focal", "20", "--sensor", "36x27"],
     ["h-angle=300", "h-stopover-cnt=3", "v-l-angle=-35", "v-h-angle=60",
      "v-stopover-cnt=2", "bracketing=3"]),
    ("rectilinear-portrait", ["--focal", "24", "--sensor", "36x24", "--portrait"],
     ["h-angle=200", "h-stopover-cnt=3", "v-l-angle=-20", "v-h-angle=30",
      "v-stopover-cnt=2"]),
    ("equisolid", ["--focal", "15", "--sensor", "36x24", "--projection", "equisolid"],
     ["h-angle=360", "h-stopover-cnt=3", "v-l-angle=-50", "v-h-angle=45",
      "v-stopover-cnt=2"]),
    ("equidistant", ["--focal", "12", "--sensor", "36x24", "--projection", "equidistant"],
     ["h-angle=240", "h-stopover-cnt=2", "v-l-angle=-40", "v-h-angle=40",
      "v-stopover-cnt=2"]),
    ("stereographic", ["--focal", "12", "--sensor", "36x24", "--projection", "stereographic"],
     ["h-angle=270", "h-stopover-cnt=3", "v-l-angle=25", "v-h-angle=25",
      "v-stopover-cnt=1"]),
    ("orthographic", ["--focal", "24", "--sensor", "36x24", "--projection", "orthographic"],
     ["h-angle=150", "h-stopover-cnt=2", "v-l-angle=-30", "v-h-angle=-30",
      "v-stopover-cnt=1"]),
    # Circular fisheyes: the whole circle on the sensor, one well inside it (which Hugin's own
    # crop of a circular fisheye, the circle the image's height holds, would not cut), and one
    # the sensor's edges cut.
    ("equisolid-circular", ["--focal", "8", "--sensor", "36x24", "--projection", "equisolid",
                            "--circle", "23"],
     ["h-angle=360", "h-stopover-cnt=3", "v-l-angle=0", "v-h-angle=0", "v-stopover-cnt=1"]),
    ("equisolid-small-circle", ["--focal", "8", "--sensor", "36x24", "--projection",
                                "equisolid", "--circle", "16"],
     ["h-angle=360", "h-stopover-cnt=4", "v-l-angle=-20", "v-h-angle=20", "v-stopover-cnt=2"]),
    ("equidistant-circle-cut", ["--focal", "8", "--sensor", "36x24", "--projection",
                                "equidistant", "--circle", "30"],
     ["h-angle=360", "h-stopover-cnt=2", "v-l-angle=0", "v-h-angle=0", "v-stopover-cnt=1"]),
    ("stereographic-max-angle", ["--focal", "10", "--sensor", "36x24", "--projection",
                                 "stereographic", "--max-angle", "150"],
     ["h-angle=300", "h-stopover-cnt=3", "v-l-angle=-20", "v-h-angle=-20",
      "v-stopover-cnt=1"]),
]
# What a circular fisheye leaves dark around its circle: far from every colour of the pattern,
# so that a frame remapped beyond its circle misses.
DARK = 0.0

# name, lens options, grid settings, resume options: a run resumed within a bracketed tile
# (shot 5 of the tile of shots 4 to 6), the camera's counter moved on to 500.
RESUMED = [
    ("rectilinear-resumed", CASES[0][1], CASES[0][2],
     ["--from-shot", "5", "--resume-image", "500"]),
    ("equisolid-resumed", CASES[2][1], CASES[2][2], ["--from-shot", "3"]),
]

# name, lens options, plan options: a preset of the shipped examples, its rows staggered and a
# frame at each pole.
PRESETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                       "presets.xml")
PRESET_CASES = [
    ("preset-staggered", ["--focal", "10", "--sensor", "23.6x15.6", "--projection", "equisolid"],
     ["--preset", PRESETS, "--preset-name", "4@30 + 4@-30 staggered + Z + N"]),
]

# --- the scene --------------------------------------------------------------------------------

class Pattern:
    """Smooth colours on the sphere: sums of plane waves through it, one set per channel."""

    def __init__(self, seed):
        rng = np.random.default_rng(seed)
        self.waves = []
        for _ in range(3):
            k = rng.normal(size=(6, 3))
            k *= rng.uniform(2.0, 4.0, size=(6, 1)) / np.linalg.norm(k, axis=1, keepdims=True)
            self.waves.append((k, rng.uniform(0, 2 * math.pi, 6), rng.uniform(8, 20, 6)))

    def colours(self, rays):  # rays: (..., 3) unit vectors in the head's frame
        out = []
        for k, phase, amplitude in self.waves:
            value = 128 + np.sin(rays @ k.T + phase) @ amplitude
            out.append(value)
        return np.stack(out, axis=-1)


# The head's frame: x to the right of pan 0, y up, z toward pan 0 on the horizon. Pan turns the
# camera to the right (clockwise seen from above), tilt up.
def head_rays(camera_rays, pan, tilt):
    t, p = math.radians(tilt), math.radians(pan)
    x, y, z = camera_rays[..., 0], camera_rays[..., 1], camera_rays[..., 2]
    y1, z1 = y * math.cos(t) + z * math.sin(t), z * math.cos(t) - y * math.sin(t)
    return np.stack([x * math.cos(p) + z1 * math.sin(p), y1, z1 * math.cos(p) - x * math.sin(p)],
                    axis=-1)


def angle_off_axis(projection, r, f):
    return {
        "rectilinear": lambda: np.arctan(r / f),
        "equidistant": lambda: r / f,
        "equisolid": lambda: 2 * np.arcsin(r / (2 * f)),
        "stereographic": lambda: 2 * np.arctan(r / (2 * f)),
        "orthographic": lambda: np.arcsin(r / f),
    }[projection]()


def radius_at(projection, angle, f):
    return {
        "rectilinear": lambda: f * math.tan(angle),
        "equidistant": lambda: f * angle,
        "equisolid": lambda: 2 * f * math.sin(angle / 2),
        "stereographic": lambda: 2 * f * math.tan(angle / 2),
        "orthographic": lambda: f * math.sin(angle),
    }[projection]()


class Camera:
    def __init__(self, options):
        value = dict(zip(options[::2], options[1::2]))
        self.focal = float(value["--focal"])
        width, height = (float(v) for v in value["--sensor"].split("x"))
        self.projection = value.get("--projection", "rectilinear")
        self.radius = float(value["--circle"]) / 2 if "--circle" in value else math.inf
        if "--max-angle" in value:
            self.radius = min(self.radius, radius_at(self.projection,
                                                     math.radians(float(value["--max-angle"])) / 2,
                                                     self.focal))
        # The files' size as the camera writes them, landscape; portrait files stand upright.
        self.files = (FRAME_WIDTH, round(FRAME_WIDTH * height / width))
        self.pixels = self.files
        if "--portrait" in options:
            width, height = height, width
            self.pixels = self.files[::-1]
        self.sensor = (width, height)

    def render(self, pattern, pan, tilt):
        w, h = self.pixels
        i, j = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
        x = (i - w / 2) * self.sensor[0] / w
        y = (h / 2 - j) * self.sensor[1] / h
        r = np.hypot(x, y)
        a = angle_off_axis(self.projection, r, self.focal)
        scale = np.where(r > 0, np.sin(a) / np.where(r > 0, r, 1), 0)
        rays = np.stack([x * scale, y * scale, np.cos(a)], axis=-1)
        colours = pattern.colours(head_rays(rays, pan, tilt))
        colours[r > self.radius] = DARK
        return colours


def panorama_rays(width, height, left, top, columns, rows):
    i, j = np.meshgrid(np.arange(columns) + left + 0.5, np.arange(rows) + top + 0.5)
    yaw = np.radians(i / width * 360 - 180)
    pitch = np.radians(90 - j / height * 180)
    return np.stack([np.cos(pitch) * np.sin(yaw), np.sin(pitch), np.cos(pitch) * np.cos(yaw)],
                    axis=-1)


# --- the project ------------------------------------------------------------------------------

def read_project(path):
    lines = open(path).read().splitlines()
    p_line = next(line for line in lines if line.startswith("p "))
    images = [line for line in lines if line.startswith("i ")]
    return lines, p_line, images


def field(line, name):
    match = re.search(r"(?:^| )" + name + r"(=?)(\"[^\"]*\"|\S+)", line)
    return None if match is None else (match.group(1) == "=", match.group(2).strip('"'))


def read_positions(path):
    with open(path) as f:
        rows = [line for line in f if not line.startswith("#")]
    return [(float(row["pan"]), float(row["tilt"])) for row in csv.DictReader(rows)]


def mirrored(lines):
    """The project with yaw and pitch of the wrong sign (links left as they are)."""
    def flip(line):
        if not line.startswith("i "):
            return line
        for name in ("y", "p"):
            linked, value = field(line, name)
            if not linked:
                line = re.sub(r"(?<= )" + name + re.escape(value) + r"(?= )",
                              name + repr(-float(value)), line)
        return line
    return [flip(line) for line in lines]


def remap(nona, lines, folder, prefix):
    """nona's frames of a project, one panorama-sized RGBA array each, with the crop's corner."""
    p_index = next(k for k, line in enumerate(lines) if line.startswith("p "))
    p_line = re.sub(r'n"[^"]*"', 'n"TIFF_m c:NONE r:UNCROP"', lines[p_index])
    lines = lines[:p_index] + [p_line] + lines[p_index + 1:]
    project = os.path.join(folder, prefix + ".pto")
    with open(project, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = os.path.join(folder, prefix + "_out")
    run = subprocess.run([nona, "-o", out, project], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"nona failed on {project}: {run.stderr}")
    crop = [int(v) for v in re.search(r" S(\d+),(\d+),(\d+),(\d+)", p_line).groups()]
    frames = []
    for k in range(sum(1 for line in lines if line.startswith("i "))):
        frames.append(np.asarray(Image.open(f"{out}{k:04d}.tif").convert("RGBA"), dtype=float))
    return frames, crop


def erode(mask, steps=2):
    for _ in range(steps):
        inner = mask.copy()
        inner[1:, :] &= mask[:-1, :]
        inner[:-1, :] &= mask[1:, :]
        inner[:, 1:] &= mask[:, :-1]
        inner[:, :-1] &= mask[:, 1:]
        mask = inner
    return mask


def moved(pan, tilt):
    """Degrees between where a camera looks and where the mirrored project puts it."""
    axis = np.array([0.0, 0.0, 1.0])
    there, mirror = head_rays(axis, pan, tilt), head_rays(axis, -pan, -tilt)
    return math.degrees(math.acos(max(-1.0, min(1.0, float(there @ mirror)))))


def compare(frame, reference):
    mask = erode(frame[..., 3] > 254)
    if mask.sum() < 50:
        return None
    got, want = frame[..., :3][mask], reference[mask]
    error = float(np.abs(got - want).mean())
    correlation = float(np.corrcoef(got.ravel(), want.ravel())[0, 1])
    return error, correlation


def remapped_results(tools, lines, folder, prefix, pattern):
    """nona's frames of a project, each compared with the pattern where it lands: its error and
    correlation, or None where it lands nowhere; and the frames not remapped to the crop's
    shape, with their shapes."""
    frames, crop = remap(tools.nona, lines, folder, prefix)
    p_line = next(line for line in lines if line.startswith("p "))
    canvas = [int(v) for v in re.search(r" w(\d+) h(\d+)", p_line).groups()]
    left, right, top, bottom = crop
    reference = pattern.colours(
        panorama_rays(canvas[0], canvas[1], left, top, right - left, bottom - top))
    misshapen = [(k, frame.shape[:2]) for k, frame in enumerate(frames)
                 if frame.shape[:2] != reference.shape[:2]]
    return [None if frame.shape[:2] != reference.shape[:2] else compare(frame, reference)
            for frame in frames], misshapen


def check_project(checkpto, name, project, images, shots):
    """checkpto reads every image file at the size its line gives, and finds one stack a place."""
    failures = []
    run = subprocess.run([checkpto, "--print-image-info", "--print-stack-info", project],
                         capture_output=True, text=True)
    read = re.findall(r"^Image (\d+): (.*)\n(?:.*\n)*?    Pixel size: (\d+)x(\d+)$", run.stdout,
                      re.MULTILINE)
    if f"{len(images)} images" not in run.stdout or len(read) != len(images):
        failures.append(f"{name}: checkpto read {len(read)} of {len(images)} images: "
                        + run.stdout[-400:] + run.stderr)
    for k, image_name, w, h in read:
        line = images[int(k)]
        if (os.path.basename(image_name), w, h) != (field(line, "n")[1], field(line, "w")[1],
                                                     field(line, "h")[1]):
            failures.append(f"{name}: checkpto read image {k} as {image_name} {w}x{h}")
    places = sum(1 for k in range(len(shots)) if k == 0 or shots[k] != shots[k - 1])
    stacks = re.findall(r"^Stack \d+: \[([\d, ]+)\]$", run.stdout, re.MULTILINE)
    if len(stacks) != places:
        failures.append(f"{name}: checkpto found {len(stacks)} stacks for {places} places")
    for stack in stacks:
        members = [int(v) for v in stack.split(",")]
        if len({shots[k] for k in members}) != 1:
            failures.append(f"{name}: stack {members} holds images of different places")
    return failures


def check_judges_whole(tools, folder, name, grid, resume):
    """--check of a resumed run finds the gaps of the whole panorama, no more and no fewer."""
    said = []
    for extra in ([], list(resume)):
        run = subprocess.run([tools.tarvix, "plan", "--check", "-o",
                              os.path.join(folder, name + "_check.script")] + grid + extra,
                             capture_output=True, text=True)
        gaps = [line for line in run.stderr.splitlines() if "warning: gap" in line]
        said.append((run.returncode, gaps))
    if said[0] != said[1]:
        return [f"{name}: --check of the whole plan says {said[0]}, of the resume {said[1]}"]
    return []


# --- the Papywizard file of a portrait camera ----------------------------------------------------

PAPYWIZARD_PORTRAIT = ("papywizard-portrait", ["--focal", "24", "--sensor", "36x24", "--portrait"],
                       ["h-angle=200", "h-stopover-cnt=3", "v-l-angle=-20", "v-h-angle=30",
                        "v-stopover-cnt=2"])
ORIENTATION_TAG = 0x0112
TURNED_CLOCKWISE = 6  # the tag of a camera turned a quarter clockwise, seen from behind


def hugin_hfov(focal, crop_factor, width, height):
    """The angle of view Hugin gives a rectilinear image of a focal length and crop factor
    (SrcPanoImage::calcHFOV): the full frame's diagonal over the crop factor, of the image's
    aspect."""
    diagonal = math.hypot(36.0, 24.0) / crop_factor
    ratio = width / height
    sensor_width = diagonal / math.sqrt(1 + 1 / (ratio * ratio))
    return math.degrees(2 * math.atan(sensor_width / 2 / focal))


def with_place(line, yaw, pitch, roll):
    for name, value in (("y", yaw), ("p", pitch), ("r", roll)):
        line = re.sub(r"(?<= )" + name + r"-?[0-9.e+-]+(?= )", name + repr(value), line)
    return line


def run_papywizard_case(tools, folder, pattern):
    name, lens, settings = PAPYWIZARD_PORTRAIT
    camera = Camera(lens)
    xml_path, project = os.path.join(folder, name + ".xml"), os.path.join(folder, name + ".pto")
    args = [tools.tarvix, "plan", "--papywizard", xml_path, "--pto", project,
            "-o", os.path.join(folder, name + ".script"), "--pixels", "%dx%d" % camera.files]
    run = subprocess.run(args + lens + [a for s in settings for a in ("--set", s)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return [f"{name}: tarvix failed: {run.stderr.strip()}"]
    root = ET.parse(xml_path).getroot()
    picts = [tuple(float(p.find("position").get(k)) for k in ("yaw", "pitch", "roll"))
             for p in root.findall("shoot/pict")]
    focal = float(root.find("header/lens/focal").text)
    crop_factor = float(root.find("header/camera/sensor").get("coef"))

    names = []
    for k, (yaw, pitch, _) in enumerate(picts):
        upright = np.clip(np.rint(camera.render(pattern, yaw, pitch)), 0, 255).astype(np.uint8)
        # Shown upright by a quarter turn clockwise, as tag 6 says: stored a quarter turn back.
        stored = np.ascontiguousarray(np.rot90(upright, 1))
        exif = Image.Exif()
        exif[ORIENTATION_TAG] = TURNED_CLOCKWISE
        names.append(os.path.join(folder, f"{name}_{k:03d}.png"))
        Image.fromarray(stored, "RGB").save(names[-1], exif=exif.tobytes())
    width, height = camera.files
    hfov = hugin_hfov(focal, crop_factor, width, height)
    generated = os.path.join(folder, name + "_gen.pto")
    run = subprocess.run([tools.pto_gen, "-f", repr(hfov), "-o", generated] + names,
                         capture_output=True, text=True)
    if run.returncode != 0:
        return [f"{name}: pto_gen failed: {run.stderr.strip()}"]
    _, _, images = read_project(generated)
    failures = []
    for k, line in enumerate(images):
        if field(line, "r")[1] != "90" or (field(line, "w")[1], field(line, "h")[1]) != (
                str(width), str(height)):
            failures.append(f"{name}: Hugin read image {k} of a camera's portrait as {line}")
    # The importer's positions, and the plan's own canvas and crop.
    _, p_line, _ = read_project(project)
    # Roll 0 leaves the frames on their side, 270 (a camera turned the other way) upside down.
    for roll, expect_match in ((None, True), (0.0, False), (270.0, False)):
        lines = [p_line, "m i0"] + [
            with_place(line, yaw, pitch, roll if roll is not None else file_roll)
            for line, (yaw, pitch, file_roll) in zip(images, picts)]
        label = "file roll" if roll is None else f"roll {roll:g}"
        results, misshapen = remapped_results(
            tools, lines, folder, f"{name}_{label.replace(' ', '_')}", pattern)
        failures += [f"{name}: frame {k} remapped to {shape}, not the crop"
                     for k, shape in misshapen]
        for k, (result, (yaw, pitch, file_roll)) in enumerate(zip(results, picts)):
            if result is None:
                if expect_match:
                    failures.append(f"{name}: frame {k} lands nowhere")
                continue
            error, correlation = result
            print(f"{name} {label} frame {k}: yaw {yaw:g} pitch {pitch:g} roll {file_roll:g}: "
                  f"error {error:.2f}, correlation {correlation:.3f}")
            if expect_match and (error > MATCH_LEVELS or correlation < LEAST_CORRELATION):
                failures.append(f"{name}: frame {k} with the file's roll misses by "
                                f"{error:.1f} levels")
            if not expect_match and error < MISS_LEVELS:
                failures.append(f"{name}: frame {k} with {label} still matches ({error:.1f} "
                                "levels); the comparison cannot tell a turned image")
    return failures


# --- the cases --------------------------------------------------------------------------------

def image_number(k, resumed_at, resume_image):
    """The number of image k (0-based) of a run that starts at 7, resumed at shot resumed_at."""
    if resume_image is None or k + 1 < resumed_at:
        return 7 + k
    return resume_image + k + 1 - resumed_at


def run_case(tools, folder, name, lens, settings, pattern, resume=(), more=()):
    failures = []
    project, positions = os.path.join(folder, name + ".pto"), os.path.join(folder, name + ".csv")
    camera = Camera(lens)
    grid = lens + [arg for setting in settings for arg in ("--set", setting)] + list(more)
    args = [tools.tarvix, "plan", "--pto", project, "--summary",
            "--pixels", "%dx%d" % camera.pixels, "--images", name + "_%03d.png",
            "--first-image", "7"]
    run = subprocess.run(args + grid + list(resume), capture_output=True, text=True)
    if run.returncode != 0:
        return [f"{name}: tarvix failed: {run.stderr.strip()}"]
    # The positions of the whole plan, where the project puts every image.
    whole = subprocess.run([tools.tarvix, "plan", "--positions", positions, "-o",
                            os.path.join(folder, name + ".script")] + grid,
                           capture_output=True, text=True)
    if whole.returncode != 0:
        return [f"{name}: tarvix failed: {whole.stderr.strip()}"]
    resumed_at, resume_image = 0, None
    if resume:
        left = re.search(r"^left +tiles \d+ to \d+, shots (\d+) to \d+$", run.stdout, re.MULTILINE)
        if left is None:
            return [f"{name}: the resumed summary says nothing of what is left: {run.stdout}"]
        resumed_at = int(left.group(1))
        if "--resume-image" in resume:
            resume_image = int(resume[resume.index("--resume-image") + 1])
        failures += check_judges_whole(tools, folder, name, grid, resume)

    lines, _, images = read_project(project)
    shots = read_positions(positions)
    if len(images) != len(shots):
        return [f"{name}: {len(images)} i lines for {len(shots)} shots"]
    for k, (line, (pan, tilt)) in enumerate(zip(images, shots)):
        image_name = field(line, "n")[1]
        if image_name != "%s_%03d.png" % (name, image_number(k, resumed_at, resume_image)):
            failures.append(f"{name}: image {k} is named {image_name}")
        w, h = int(field(line, "w")[1]), int(field(line, "h")[1])
        if (w, h) != camera.pixels:
            failures.append(f"{name}: image {k} is {w}x{h}, the camera makes {camera.pixels}")
        pixels = np.clip(np.rint(camera.render(pattern, pan, tilt)), 0, 255).astype(np.uint8)
        Image.fromarray(pixels, "RGB").save(os.path.join(folder, image_name))

    failures += check_project(tools.checkpto, name, project, images, shots)

    for label, text, expect_match in (("planned", lines, True), ("mirrored", mirrored(lines), False)):
        results, misshapen = remapped_results(tools, text, folder, f"{name}_{label}", pattern)
        failures += [f"{name}: frame {k} remapped to {shape}, not the crop"
                     for k, shape in misshapen]
        for k, (result, (pan, tilt)) in enumerate(zip(results, shots)):
            if result is None and any(m == k for m, _ in misshapen):
                continue
            if result is None:
                if expect_match:
                    failures.append(f"{name}: frame {k} (pan {pan}, tilt {tilt}) lands nowhere")
                continue
            error, correlation = result
            eev = float(field(images[k], "Eev")[1])
            print(f"{name} {label} frame {k}: pan {pan:g} tilt {tilt:g} Eev {eev:g}: "
                  f"error {error:.2f}, correlation {correlation:.3f}")
            if expect_match and eev == 0 and error > MATCH_LEVELS:
                failures.append(f"{name}: frame {k} misses by {error:.1f} levels")
            if expect_match and correlation < LEAST_CORRELATION:
                failures.append(f"{name}: frame {k} correlates only {correlation:.3f}")
            if not expect_match and moved(pan, tilt) > MIRROR_MOVES and error < MISS_LEVELS:
                failures.append(f"{name}: frame {k} mirrored still matches ({error:.1f} levels); "
                                "the comparison cannot tell a wrong sign")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarvix", required=True)
    parser.add_argument("--nona", default="")
    parser.add_argument("--checkpto", default="")
    parser.add_argument("--pto-gen", default="")
    parser.add_argument("--seed", type=int, default=16)
    tools = parser.parse_args()
    for tool in ("nona", "checkpto", "pto_gen"):
        if not getattr(tools, tool) or not os.access(getattr(tools, tool), os.X_OK):
            print(f"skipped: {tool} not found (install hugin-tools)")
            return SKIP
    start = time.monotonic()
    pattern = Pattern(tools.seed)
    failures = []
    with tempfile.TemporaryDirectory(prefix="tarvix-hugin-") as folder:
        for name, lens, settings in CASES:
            failures += run_case(tools, folder, name, lens, settings, pattern)
        for name, lens, settings, resume in RESUMED:
            failures += run_case(tools, folder, name, lens, settings, pattern, resume)
        for name, lens, more in PRESET_CASES:
            failures += run_case(tools, folder, name, lens, [], pattern, more=more)
        failures += run_papywizard_case(tools, folder, pattern)
    for failure in failures:
        print("FAILED: " + failure)
    print(f"{len(CASES)} lenses, {len(RESUMED)} resumed runs, {len(PRESET_CASES)} presets, "
          f"{time.monotonic() - start:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
