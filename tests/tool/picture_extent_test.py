"""Every text of a plan's picture lies inside the picture, as a renderer draws it.

For each case the tool writes the picture of one plan; rsvg-convert renders it with the view
widened on every side, and nothing may be drawn beyond the picture's own width and height: a
legend or title cut off at the picture's edge would show there. The cases take the widths the
picture comes in: the least (a narrow field), the whole sphere, a field framed to its frames,
with the views of the poles, with rows labelled beside the frame, a resumed run (whose legend
is longest) and a title longer than any line.

Exit status 0 when all pass, 1 on a failure, 77 when rsvg-convert or a module is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

try:
    import numpy as np
    from PIL import Image
except ImportError as error:  # the suite skips, with the reason
    print(f"skipped: {error} (install python3-numpy and python3-pil)")
    sys.exit(SKIP)

MARGIN = 400  # pixels of view added on each side

LENS_24 = ["--focal", "24", "--sensor", "36x24"]
SPHERE = ["h-stopover-cnt=8", "v-stopover-cnt=6", "v-l-angle=-90", "v-h-angle=90",
          "bracketing=1"]

# name, settings, more arguments, configuration file name (or None)
CASES = [
    ("no lens", ["h-stopover-cnt=8"], [], None),
    ("sphere with a lens", SPHERE, LENS_24, None),
    ("resumed sphere", SPHERE, LENS_24 + ["--from-shot", "20"], None),
    ("narrow field", ["h-angle=10", "h-stopover-cnt=1", "v-stopover-cnt=4", "v-l-angle=-40",
                      "v-h-angle=40"], ["--focal", "100", "--sensor", "36x24"], None),
    ("fisheye with gaps", ["h-stopover-cnt=2", "v-stopover-cnt=1", "v-l-angle=0",
                           "v-h-angle=0", "quickshot=true"],
     ["--focal", "8", "--sensor", "36x24", "--projection", "equisolid", "--circle", "23"], None),
    ("rows labelled", ["h-stopover-cnt=60", "v-stopover-cnt=40", "v-l-angle=-90",
                       "v-h-angle=90"], ["--focal", "85", "--sensor", "36x24"], None),
    ("long title", SPHERE, LENS_24 + ["--from-shot", "3"],
     "a_configuration_whose_name_is_longer_than_any_line_of_the_picture_could_hold_"
     "at_the_size_of_its_title_font_in_a_picture_nine_hundred_pixels_wide.cfg"),
]


def svg_size(svg):
    match = re.search(r'<svg [^>]*width="([0-9.]+)" height="([0-9.]+)"', svg)
    return float(match.group(1)), float(match.group(2))


def widened(svg, width, height):
    """The picture with its view grown by MARGIN on every side."""
    return re.sub(r'<svg ([^>]*)width="[0-9.]+" height="[0-9.]+" viewBox="[^"]*"',
                  lambda m: '<svg %swidth="%g" height="%g" viewBox="%g %g %g %g"' % (
                      m.group(1), width + 2 * MARGIN, height + 2 * MARGIN, -MARGIN, -MARGIN,
                      width + 2 * MARGIN, height + 2 * MARGIN), svg, count=1)


def check_case(tarvix, rsvg, folder, case):
    name, settings, more, config = case
    args = [tarvix, "plan", "--svg", "p.svg", "-o", "p.script"] + more
    for setting in settings:
        args += ["--set", setting]
    if config is not None:
        with open(os.path.join(folder, config), "w") as f:
            f.write("".join(s + "\n" for s in settings))
        args.append(config)
    run = subprocess.run(args, cwd=folder, capture_output=True, text=True)
    if run.returncode != 0:
        return [f"{name}: tarvix failed: {run.stderr.strip()}"]
    svg = open(os.path.join(folder, "p.svg"), encoding="utf-8").read()
    width, height = svg_size(svg)
    with open(os.path.join(folder, "wide.svg"), "w", encoding="utf-8") as f:
        f.write(widened(svg, width, height))
    png = os.path.join(folder, "wide.png")
    render = subprocess.run([rsvg, os.path.join(folder, "wide.svg"), "-o", png],
                            capture_output=True, text=True)
    if render.returncode != 0:
        return [f"{name}: rsvg-convert failed: {render.stderr.strip()}"]
    alpha = np.asarray(Image.open(png).convert("RGBA"))[..., 3]
    inside = np.zeros(alpha.shape, dtype=bool)
    inside[MARGIN:MARGIN + int(np.ceil(height)), MARGIN:MARGIN + int(np.ceil(width))] = True
    ink = (alpha > 0) & ~inside
    if ink.any():
        rows, columns = np.nonzero(ink)
        return [f"{name}: drawn beyond the {width:g} x {height:g} picture, from x "
                f"{columns.min() - MARGIN} to {columns.max() - MARGIN}, y {rows.min() - MARGIN} "
                f"to {rows.max() - MARGIN}"]
    print(f"ok: {name} ({width:g} x {height:g})")
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarvix", required=True)
    parser.add_argument("--rsvg-convert", default="")
    options = parser.parse_args()
    rsvg = options.rsvg_convert or shutil.which("rsvg-convert")
    if not rsvg or not os.access(rsvg, os.X_OK):
        print("skipped: rsvg-convert not found (install librsvg2-bin)")
        return SKIP
    tarvix = os.path.abspath(options.tarvix)
    failures = []
    with tempfile.TemporaryDirectory(prefix="tarvix-picture-") as folder:
        for case in CASES:
            failures += check_case(tarvix, rsvg, folder, case)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
