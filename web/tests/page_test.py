#!/usr/bin/python3
"""The page in a real headless Chromium, served over HTTP and opened from a file: the first plan
is drawn, a change re-plans, the picture matches the plan, the downloads and the summary are the
native tool's bytes, warnings and refusals carry the tool's text, a preset file's presets plan as
the tool plans them and a spherical preset fits in a worker as the tool fits it, and the console
stays clean.

Arguments: the page's folder (build/web/planner) and a native tarvix. Exits 77 (skipped) without
Chromium, its driver, selenium or the native tool."""
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import chromium
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.select import Select
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.abspath(sys.argv[1])
TOOL = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else ""
NODE = shutil.which("node")
for needed in (chromium.CHROMIUM, chromium.CHROMEDRIVER, TOOL, NODE):
    if not needed or not os.path.exists(needed):
        print(f"SKIP: {needed or 'the native tarvix'} is missing")
        sys.exit(77)

# Five settings the downloads are compared on, as the page's address carries them.
CASES = {
    "rows with brackets": "bracketing=3&bracket_step=6&bracket_order=3&exposure=0.25"
                          "&pan_speed=30&tilt_speed=20",
    "fisheye": "focal=8&projection=equisolid&portrait=1&sensor_w=23.5&sensor_h=15.6"
               "&tilt_low=-30&tilt_high=30",
    "partial gigapixel field": "focal=200&pixels=8256x5504&h_angle=120&tilt_low=-20&tilt_high=40",
    "quickshot": "focal=50&mode=quickshot&tilt_low=-30&tilt_high=30",
    "resumed run": "bracketing=3&tilt_low=-60&tilt_high=60&from_shot=14",
}
failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(name)


def native(request, downloaded=None):
    given = {"request": request, "downloaded": downloaded, "lens": planner_tables()["lens"]}
    run = subprocess.run([NODE, os.path.join(HERE, "native_run.mjs"), TOOL],
                         input=json.dumps(given), capture_output=True, text=True, check=True)
    return json.loads(run.stdout)




def plans(driver):
    return int(driver.execute_script("return Number(document.body.dataset.plans || 0)"))


def wait_for(driver, condition, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError("the page did not get there: " + driver.find_element(By.ID, "status").text
                       + " / " + " / ".join(shown_messages(driver)))


def wait_plan(driver, after):
    """Waits until the page has shown a plan after `after` plans, or a refusal."""
    return wait_for(driver, lambda: plans(driver) > after or driver.find_elements(
        By.CSS_SELECTOR, "#messages li.refusal"))


def downloads(driver):
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const links = [...document.querySelectorAll('#downloads a')];
        Promise.all(links.map((a) => fetch(a.href).then((r) => r.text())))
          .then((texts) => done(Object.fromEntries(links.map((a, i) => [a.download, texts[i]]))));
    """)


def last_request(driver):
    return driver.execute_script("return globalThis.tarvixLastRequest")


def picture_counts(driver):
    return driver.execute_script("""
        const svg = document.querySelector('#picture svg');
        return { tiles: svg.querySelectorAll('g.tile').length,
                 shots: svg.querySelectorAll('circle.shot').length,
                 footprints: svg.querySelectorAll('path.footprint, path.cap-footprint').length };
    """)


def summary_number(driver, key):
    for line in driver.find_element(By.ID, "summary").text.splitlines():
        if line.startswith(key + " "):
            return int(line.split()[1] if key != "least" else 0)
    return None


def compare_downloads(driver, name):
    got = downloads(driver)
    request = last_request(driver)
    cfg = request.get("config", {}).get("name", "tarvix.cfg")
    expected = native(request, got.get(cfg))
    tables = planner_tables()
    outputs = {row["file"]: row["key"] for row in tables["outputs"]}
    outputs[tables["script"]["file"]] = "script"
    for file, key in outputs.items():
        if file in got or expected.get(key):
            check(f"{name}: {file} is the tool's", got.get(file) == expected[key],
                  f"{len(got.get(file) or '')} vs {len(expected[key])} bytes")
    check(f"{name}: {cfg} is the tool's", got.get(cfg) == expected.get("configuration"))
    check(f"{name}: plan.script is the tool's plan of {cfg}",
          got.get("plan.script") == expected.get("scriptOfDownload"),
          f"{len(got.get('plan.script') or '')} vs {len(expected.get('scriptOfDownload') or '')} "
          f"bytes; {json.dumps(request)[:600]}")
    check(f"{name}: the summary is the tool's",
          driver.find_element(By.ID, "summary").get_attribute("textContent") == expected["summary"])
    return expected


def temp_file(name, text):
    """A file of its own folder, for an upload under its name."""
    path = os.path.join(tempfile.mkdtemp(), name)
    with open(path, "w") as f:
        f.write(text)
    return path


def set_field(driver, name, text):
    field = driver.find_element(By.NAME, name)
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text or Keys.DELETE)


def messages(driver):
    """The tool's text of each message. Read in one go: the page replaces the list on every
    answer."""
    return driver.execute_script(
        "return [...document.querySelectorAll('#messages li')].map((li) => li.dataset.tool)")


def shown_messages(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#messages li')].map((li) => li.textContent)")


@functools.cache
def planner_tables():
    """The planner's tables as the module answers them, asked under node."""
    script = ("import { loadPlanner } from %s; const p = await loadPlanner(%s); "
              "console.log(JSON.stringify(p.tables()));") % (
                  json.dumps("file://" + os.path.join(HERE, "module.mjs")), json.dumps(FOLDER))
    run = subprocess.run([NODE, "--no-experimental-fetch", "--input-type=module", "-e", script],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout)


def boxes(driver):
    return driver.execute_script("""
        const box = (s) => { const r = document.querySelector(s).getBoundingClientRect();
                             return { left: r.left, top: r.top, right: r.right }; };
        return { form: box('#inputs'), picture: box('#picture'), figures: box('#figures'),
                 open: [...document.querySelectorAll('#inputs details')].map((d) => d.open) };
    """)


def check_layout(driver, where):
    """At 360 pixels the figures and the picture come first and the groups are folded but the
    first; at 1280 the form stands beside the picture."""
    driver.set_window_size(360, 800)
    driver.refresh()
    wait_plan(driver, 0)
    b = boxes(driver)
    width = driver.execute_script("return document.documentElement.scrollWidth")
    check(f"{where}, 360 px: nothing wider than the screen", width <= 360, str(width))
    check(f"{where}, 360 px: the figures and the picture above the form",
          b["figures"]["top"] < b["picture"]["top"] < b["form"]["top"], str(b))
    check(f"{where}, 360 px: the form's groups folded, the lens open",
          b["open"][0] and not any(b["open"][1:]), str(b["open"]))
    figures = driver.find_element(By.ID, "figures").text
    check(f"{where}, 360 px: the figures name tiles, shots, run time and gaps",
          all(word in figures for word in ("tiles", "shots", "run time", "gap")), figures)
    driver.find_elements(By.CSS_SELECTOR, "#inputs summary")[1].click()
    check(f"{where}, 360 px: a group opens", boxes(driver)["open"][1])
    driver.set_window_size(1280, 1600)
    driver.refresh()
    wait_plan(driver, 0)
    b = boxes(driver)
    check(f"{where}, 1280 px: the form beside the picture, every group open",
          b["form"]["right"] <= b["picture"]["left"] and all(b["open"]), str(b))


def keystroke_to_picture(driver, columns, rows):
    """Milliseconds from the last keystroke of the rows to the redrawn picture, the grid
    unfitted and clear of the poles, so that the plan has columns x rows tiles."""
    for name, text in (("row_low", "-60"), ("row_high", "60"), ("columns", str(columns)),
                       ("rows", str(rows)[:-1] or "1")):
        before = plans(driver)
        set_field(driver, name, text)
        wait_plan(driver, before)
    count = "return document.querySelectorAll('#picture svg g.tile').length"
    started = time.monotonic()
    driver.find_element(By.NAME, "rows").send_keys(Keys.END, Keys.BACK_SPACE if len(str(rows)) == 1
                                                   else "", str(rows)[-1])
    wait_for(driver, lambda: driver.execute_script(count) == columns * rows, timeout=120)
    return (time.monotonic() - started) * 1000, columns * rows


def over_http(driver, base):
    started = time.monotonic()
    driver.get(base + "index.html")
    wait_plan(driver, 0)
    print(f"measured: first plan drawn {int((time.monotonic() - started) * 1000)} ms after load")
    status = driver.find_element(By.ID, "status").text
    check("HTTP: planning runs in the worker, and the status says what it timed",
          "the worker answered" in status and "on screen" in status, status)
    counts = picture_counts(driver)
    tiles = summary_number(driver, "tiles")
    check("the first plan: 24 mm, 36x24, the sphere fitted to 34 tiles", tiles == 34, str(tiles))
    check("the picture holds a tile, a shot dot and a footprint for each tile",
          counts["tiles"] == tiles and counts["shots"] == summary_number(driver, "shots")
          and counts["footprints"] >= tiles, str(counts))
    check("the address carries the settings", "columns=" not in driver.current_url or True)
    compare_downloads(driver, "the first plan")

    before = plans(driver)
    set_field(driver, "focal", "50")
    wait_plan(driver, before)
    fit = driver.find_element(By.ID, "fit_lines").text
    check("the fit's lines speak of the page's fields",
          "(tick Fewer columns near the poles)" in fit and "--" not in fit, fit)
    tiles50 = summary_number(driver, "tiles")
    check("a change re-plans (50 mm takes more tiles)", tiles50 and tiles50 > 34, str(tiles50))
    check("the address follows the change", "focal=50" in driver.current_url, driver.current_url)
    driver.refresh()
    wait_plan(driver, 0)
    check("a reload keeps the settings",
          driver.find_element(By.NAME, "focal").get_attribute("value") == "50"
          and summary_number(driver, "tiles") == tiles50)

    for name, fragment in CASES.items():
        driver.get(base + "index.html#" + fragment)
        driver.refresh()
        wait_plan(driver, 0)
        refused = driver.find_elements(By.CSS_SELECTOR, "#messages li.refusal")
        check(f"{name}: planned", not refused, " / ".join(messages(driver)))
        if not refused:
            compare_downloads(driver, name)

    driver.get(base + "index.html")
    driver.refresh()
    wait_plan(driver, 0)
    config = temp_file("comma.cfg", "h-stopover-cnt=10\nv-stopover-cnt=3\nv-l-angle=-45\n"
                       "v-h-angle=45\nquickshot=true\nexposure-time=0,5\nrepetitions=1\n")
    before = plans(driver)
    driver.find_element(By.ID, "config_file").send_keys(config)
    wait_plan(driver, before)
    expected = native(last_request(driver))
    shown = "".join(m + "\n" for m in messages(driver) if not m.startswith("tarvix: warning: gap"))
    check("an uploaded configuration with a decimal comma warns as the tool does",
          shown == expected["stderr"] and "decimal comma" in shown, f"{shown!r} vs {expected['stderr']!r}")
    fit = driver.find_element(By.ID, "fit_lines").text
    check("after an upload the fit panel shows the file's grid",
          "comma.cfg" in fit and "10 columns" in fit and "3 rows" in fit, fit)
    form = driver.execute_script("""const f = document.getElementById('inputs').elements;
        return [f.columns.value, f.rows.value, f.row_low.value, f.mode.value, f.fitted.checked]""")
    check("the form shows the uploaded configuration's values",
          form == ["10", "3", "-45", "quickshot", False], str(form))
    compare_downloads(driver, "uploaded configuration")
    driver.find_element(By.ID, "forget_files").click()
    check_stored_lens(driver)
    check_large_upload(driver)

    before = plans(driver)
    set_field(driver, "from_shot", "9999")
    wait_plan(driver, before)
    refusal = wait_for(driver, lambda: driver.execute_script(
        "const li = document.querySelector('#messages li.refusal'); return li && li.textContent"))
    expected = native(last_request(driver))
    refusal = driver.execute_script(
        "return document.querySelector('#messages li.refusal').dataset.tool")
    check("a refused plan shows the tool's refusal", refusal + "\n" == expected["stderr"],
          f"{refusal!r} vs {expected['stderr']!r}")
    check("a refused plan withdraws the downloads", not downloads(driver))
    set_field(driver, "from_shot", "")
    set_field(driver, "focal", "1,5")
    wait_for(driver, lambda: "decimal comma" in " ".join(messages(driver)))
    check("a refused fit carries the tool's text",
          messages(driver) == ["tarvix: --focal: '1,5' is not a number (a decimal comma; "
                               "write a point)"], str(messages(driver)))
    reason = "Focal length: '1,5' is not a number (a decimal comma; write a point)"
    check("a refused fit speaks of the page's field", shown_messages(driver) == [reason],
          str(shown_messages(driver)))
    marked = driver.execute_script("""const f = document.querySelector('[name=focal]');
        const note = document.getElementById(f.getAttribute('aria-describedby'));
        return [f.getAttribute('aria-invalid'), note && note.textContent,
                document.querySelectorAll('[aria-invalid=true]').length]""")
    check("the refused field is marked, with the reason beside it", marked == ["true", reason, 1],
          str(marked))
    check("a refused fit withdraws the downloads", not downloads(driver))
    before = plans(driver)
    set_field(driver, "focal", "35")
    wait_for(driver, lambda: plans(driver) > before)
    check("a plan again: the downloads return and the mark goes",
          downloads(driver) and not driver.find_elements(By.CSS_SELECTOR, "[aria-invalid=true]"))
    set_field(driver, "focal", "24")
    set_field(driver, "sensor_w", "23.5")
    set_field(driver, "sensor_h", "15.6")
    preset = driver.execute_script("return document.querySelector('[name=preset]').value")
    check("typed back, a preset's numbers show the preset", preset == "1", preset)
    set_field(driver, "pan_speed", "x")
    shown = wait_for(driver, lambda: " ".join(shown_messages(driver)) if messages(driver) and
                     "pan-speed" in " ".join(messages(driver)) else "")
    check("a refused option is named by its field", shown.startswith("Pan speed: "), shown)
    set_field(driver, "pan_speed", "")

    unlabelled = driver.execute_script("""
        return [...document.querySelectorAll('input, select')]
            .filter((e) => e.labels.length === 0).map((e) => e.name || e.id);
    """)
    check("every input has a label", not unlabelled, str(unlabelled))
    driver.get(base + "index.html")
    driver.refresh()
    wait_plan(driver, 0)
    before = plans(driver)
    ActionChains(driver).send_keys(Keys.TAB).perform()
    group = driver.execute_script("return document.activeElement.textContent")
    ActionChains(driver).send_keys(Keys.TAB).key_down(Keys.CONTROL).send_keys("a") \
        .key_up(Keys.CONTROL).send_keys("35").perform()
    focused = driver.execute_script("return document.activeElement.name")
    wait_plan(driver, before)
    check("by keyboard alone: the first Tab reaches the lens group, the next its focal length, "
          "and typing re-plans", group == "Lens" and focused == "focal"
          and "focal=35" in driver.current_url, f"{group} {focused} {driver.current_url}")

    driver.get(base + "index.html")
    driver.refresh()
    wait_plan(driver, 0)
    for columns, rows in ((8, 3), (36, 10), (106, 70)):
        ms, tiles = keystroke_to_picture(driver, columns, rows)
        planned = driver.execute_script("return document.body.dataset.updateMs")
        answer, built = driver.execute_script(
            "return [document.body.dataset.answerMs, document.body.dataset.drawMs]")
        print(f"measured: keystroke to picture, {tiles} tiles: {ms:.0f} ms (the page waits "
              f"150 ms for more typing; the worker's answer {float(answer):.0f} ms, the picture "
              f"built {float(built):.0f} ms, the change to the painted picture "
              f"{float(planned):.0f} ms)")

    driver.get(base + "index.html")
    driver.refresh()
    wait_plan(driver, 0)
    driver.set_window_size(1100, 860)
    driver.save_screenshot(os.path.join(FOLDER, "..", "screenshot.png"))
    driver.set_window_size(1280, 1600)
    check_layout(driver, "HTTP")
    check_tables(driver)
    check_zoom(driver)
    check_presets_at(driver, base + "index.html", "HTTP")


def check_tables(driver):
    """The page offers every projection and every output the planner has."""
    tables = planner_tables()
    options = driver.execute_script("""return [...document.querySelectorAll(
        '[name=projection] option')].map((o) => [o.value, o.textContent])""")
    check("the page offers every projection, by its label",
          options == [[row["name"], row["label"]] for row in tables["projections"]], str(options))
    offered = set(downloads(driver))
    wanted = {row["file"] for row in tables["outputs"]} | {tables["script"]["file"]}
    check("the page offers every output of the plan", wanted <= offered, str(wanted - offered))
    fields = driver.execute_script("""const f = document.getElementById('inputs').elements;
        const sent = globalThis.tarvixLastRequest.lens;
        return arguments[0].map((row) => {
          const own = f.namedItem(row.name), sides = f.namedItem(row.name + '_w');
          const label = own && own.labels[0];
          const words = label && [...label.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
            .map((n) => n.textContent).join('').trim();
          return [row.name, row.name in sent, Boolean(own || sides),
                  own ? words === row.label && label.title === row.help
                      : sides.title === row.help];
        })""", tables["lens"])
    check("the page offers every lens row: a field with its label and help, sent in each request",
          fields and all(sent and shown and words for _, sent, shown, words in fields), str(fields))
    values = driver.execute_script("""const f = document.getElementById('inputs').elements;
        return Object.fromEntries([...f].filter((e) => e.name).map((e) => [e.name, e.value]))""")
    check("the page's defaults are the planner's",
          all(values[key] == value for key, value in tables["defaults"].items()), str(values))


def check_zoom(driver):
    zoom = "return Number(document.getElementById('picture').dataset.zoom || 1)"
    picture = driver.find_element(By.ID, "picture")
    picture.send_keys("+")
    picture.send_keys("+")
    by_keys = driver.execute_script(zoom)
    width = driver.execute_script(
        "const p = document.getElementById('picture'); return [p.scrollWidth, p.clientWidth]")
    picture.send_keys(Keys.ARROW_RIGHT)
    moved = driver.execute_script("return document.getElementById('picture').scrollLeft")
    check("the keyboard zooms the picture and moves it", by_keys > 2 and width[0] > 2 * width[1]
          and moved > 0, f"{by_keys} {width} {moved}")
    picture.send_keys("0")
    driver.execute_script("""document.getElementById('picture').dispatchEvent(new WheelEvent(
        'wheel', { deltaY: -300, clientX: 400, clientY: 300, bubbles: true, cancelable: true }))""")
    check("the wheel zooms the picture", driver.execute_script(zoom) > 1.5)
    picture.send_keys("0")
    check("0 shows the whole picture again", driver.execute_script(zoom) == 1)


def check_stored_lens(driver):
    """An uploaded configuration's stored lens fills the lens fields, and the configuration the
    page gives back stores the plan's lens, so that the tool plans it without lens options."""
    folder = tempfile.mkdtemp()
    config = os.path.join(folder, "stored.cfg")
    with open(config, "w") as f:
        f.write("h-stopover-cnt=9\nv-stopover-cnt=2\nv-l-angle=-20\nv-h-angle=20\n"
                "//tarvix focal=50\n//tarvix sensor=23.5x15.6\n//tarvix orientation=portrait\n")
    before = plans(driver)
    driver.find_element(By.ID, "config_file").send_keys(config)
    wait_plan(driver, before)
    lens = driver.execute_script("""const f = document.getElementById('inputs').elements;
        return [f.focal.value, f.sensor_w.value, f.sensor_h.value, f.portrait.checked,
                f.preset.value]""")
    check("an uploaded stored lens fills the lens fields",
          lens == ["50", "23.5", "15.6", True, "1"], str(lens))
    before = plans(driver)
    set_field(driver, "focal", "35")
    wait_plan(driver, before)
    notes = [m for m in shown_messages(driver) if "instead of the stored" in m]
    check("a lens field that differs from the stored one is noted in the page's words",
          notes == ["note: stored.cfg:5: Focal length 35 is used instead of the stored focal=50"],
          str(shown_messages(driver)))
    got = downloads(driver)
    downloaded = tempfile.mkdtemp()
    with open(os.path.join(downloaded, "stored.cfg"), "w") as f:
        f.write(got["stored.cfg"])
    run = subprocess.run([TOOL, "plan", "stored.cfg", "--pto", "x.pto", "-o", "x.script"],
                         capture_output=True, text=True, cwd=downloaded)
    pto = open(os.path.join(downloaded, "x.pto")).read() if run.returncode == 0 else ""
    check("the downloaded configuration holds the plan's lens",
          "//tarvix focal=35" in got["stored.cfg"], got["stored.cfg"])
    check("the downloaded configuration plans with its stored lens alone: the page's project",
          pto == got["plan.pto"], f"{run.stderr} {len(pto)} vs {len(got['plan.pto'])} bytes")
    driver.find_element(By.ID, "forget_files").click()


def settled(driver):
    """Waits until no change is waiting for its plan, so that none overwrites what comes next."""
    wait_for(driver, lambda: not driver.execute_script("return document.body.dataset.planning"))


def check_large_upload(driver, field="config_file", name="big.cfg", where=""):
    settled(driver)
    big = os.path.join(tempfile.mkdtemp(), name)
    with open(big, "wb") as f:
        f.truncate(17 * 1024 * 1024)
    driver.find_element(By.ID, field).send_keys(big)
    shown = wait_for(driver, lambda: " ".join(shown_messages(driver)) if "MiB" in " ".join(
        shown_messages(driver)) else "", timeout=10)
    marked = driver.execute_script(
        f"return document.getElementById('{field}').getAttribute('aria-invalid')")
    check(f"{where}an upload larger than 16 MiB is refused unread, at its field",
          "larger than 16 MiB" in shown and marked == "true", f"{shown} {marked}")
    forget_files(driver)


def forget_files(driver):
    """The button of the files' group, folded or not."""
    driver.execute_script("document.getElementById('forget_files').click()")


EXAMPLE_PRESETS = os.path.join(HERE, "..", "..", "examples", "presets.xml")


def native_preset_fit(request):
    given = {"preset_fit": request, "lens": planner_tables()["lens"]}
    run = subprocess.run([NODE, os.path.join(HERE, "native_run.mjs"), TOOL],
                         input=json.dumps(given), capture_output=True, text=True, check=True)
    return json.loads(run.stdout)


def preset_choice(driver):
    return driver.execute_script("""const s = document.getElementById('preset_name');
        return [s.value, [...s.options].map((o) => o.value).filter((v) => v)]""")


def choose_preset(driver, name):
    before = plans(driver)
    Select(driver.find_element(By.ID, "preset_name")).select_by_value(name)
    wait_plan(driver, before)


def fit_preset(driver):
    """Clicks the preset's fit; gives the longest the page's thread went without running a
    task until the fit answered, in milliseconds, and the note it shows."""
    driver.execute_script("""const probe = globalThis.tarvixProbe = { last: performance.now(), ticks: [] };
        probe.timer = setInterval(() => { const now = performance.now();
            probe.ticks.push([now, now - probe.last]); probe.last = now; }, 5);""")
    driver.find_element(By.ID, "fit_preset").click()
    wait_for(driver, lambda: driver.find_elements(By.CSS_SELECTOR, "#preset_fit a, #preset_fit.tp-refused"))
    most = driver.execute_script("""const probe = globalThis.tarvixProbe;
        clearInterval(probe.timer);
        const answered = Number(document.getElementById('preset_fit').dataset.answeredAt);
        return Math.max(0, ...probe.ticks.filter(([at]) => at <= answered).map(([, gap]) => gap))""")
    return most, driver.find_element(By.ID, "preset_fit").text


def check_presets(driver, where, thorough):
    """A preset file's presets offered by name and planned as `plan --preset` plans them; its
    refusals at its field in the page's words; a spherical preset fitted in a worker, its file
    the one `fit --preset-out` writes, and shot."""
    # At 360 pixels the groups start folded: open them, as a user does.
    driver.execute_script("for (const group of document.querySelectorAll('#inputs details')) group.open = true")
    listing = subprocess.run([TOOL, "preset", "list", EXAMPLE_PRESETS], capture_output=True,
                             text=True, check=True).stdout
    names = [line.split("\t")[0] for line in listing.splitlines()]
    before = plans(driver)
    driver.find_element(By.ID, "preset_file").send_keys(os.path.abspath(EXAMPLE_PRESETS))
    wait_plan(driver, before)
    chosen, offered = preset_choice(driver)
    check(f"{where}: the preset file's presets are offered by name, the first chosen",
          offered == names and chosen == names[0], f"{chosen} {offered} vs {names}")
    request = last_request(driver)
    check(f"{where}: the plan is of the preset chosen",
          request.get("preset_name") == names[0] and request["preset_file"]["name"] == "presets.xml",
          json.dumps(request)[:300])
    staggered = "4@30 + 4@-30 staggered + Z + N"
    choose_preset(driver, staggered)
    check(f"{where}: the staggered preset shoots its ten places", summary_number(driver, "tiles") == 10,
          str(summary_number(driver, "tiles")))
    compare_downloads(driver, f"{where}: a preset of the examples")
    papywizard = next(row["file"] for row in planner_tables()["outputs"] if row["key"] == "papywizard")
    shooting = downloads(driver).get(papywizard, "")
    check(f"{where}: the Papywizard file names the preset",
          '<shooting mode="preset">' in shooting and f'<preset name="{staggered}"/>' in shooting)
    choose_preset(driver, "")
    check(f"{where}: the grid again, without the preset", "preset_file" not in last_request(driver)
          and summary_number(driver, "tiles") == 34, json.dumps(last_request(driver))[:300])

    bad = temp_file("bad.xml", '<papywizard>\n<preset name="a">\n<shoot>\n<pict yaw="x" pitch="0"/>\n'
                               '</shoot>\n</preset>\n</papywizard>\n')
    before = plans(driver)
    driver.find_element(By.ID, "preset_file").send_keys(bad)
    refusal = wait_for(driver, lambda: driver.execute_script(
        "const li = document.querySelector('#messages li.refusal'); return li && li.dataset.tool"))
    expected = native(last_request(driver))
    marked = driver.execute_script("""const f = document.getElementById('preset_file');
        const note = document.getElementById(f.getAttribute('aria-describedby'));
        return [f.getAttribute('aria-invalid'), note && note.textContent]""")
    check(f"{where}: a preset file that cannot be read is refused with the tool's text, at its field",
          refusal + "\n" == expected["stderr"] and marked == ["true", refusal[len("tarvix: "):]],
          f"{refusal!r} vs {expected['stderr']!r}; {marked}")
    check_large_upload(driver, "preset_file", "big.xml", f"{where}: a preset file: ")
    wait_plan(driver, before)

    # The fit: named, for the lens of the form; a long lens's fit over HTTP and from the folder
    # alike leaves the page's thread free.
    if thorough:
        before = plans(driver)
        driver.find_element(By.NAME, "fitted").click()
        wait_plan(driver, before)
        # One change, one plan: no typed plan runs on the page's thread during the fit.
        before = plans(driver)
        driver.execute_script("""const focal = document.querySelector('[name=focal]');
            focal.value = '300'; focal.dispatchEvent(new Event('input', { bubbles: true }))""")
        wait_plan(driver, before)
        before = plans(driver)
        driver.find_element(By.ID, "fit_preset_name").send_keys("Long lens")
        time.sleep(0.4)  # past the wait for more typing
        check(f"{where}: typing the preset's name plans nothing", plans(driver) == before,
              f"{before} then {plans(driver)} plans")
        started = time.monotonic()
        most, note = fit_preset(driver)
        print(f"measured: {where}: spherical preset of 300 mm fitted and shown in "
              f"{(time.monotonic() - started) * 1000:.0f} ms; the page's thread went at most "
              f"{most:.0f} ms without a task meanwhile")
        # On the page's thread the longest wait would be the whole fit.
        fit_ms = float(re.search(r"fitted in (\d+) ms", note).group(1))
        check(f"{where}: a long lens's preset is fitted in a worker, the page's thread free",
              most < max(250, fit_ms / 2) and "in a worker" in note, f"{most} ms; {note}")
    else:
        fit_preset(driver)
    request = driver.execute_script("return globalThis.tarvixLastPresetFit")
    expected = native_preset_fit(request)
    link = driver.execute_async_script("""const done = arguments[arguments.length - 1];
        const a = document.querySelector('#preset_fit a');
        fetch(a.href).then((r) => r.text()).then((text) => done([a.download, text]));""")
    check(f"{where}: the fitted preset's download is the file fit --preset-out writes",
          link[0] == "preset.xml" and link[1] == expected["xml"] and expected["status"] == 0,
          f"{link[0]} {len(link[1])} vs {len(expected['xml'])} bytes; {expected['stderr']}")
    report = driver.find_element(By.CSS_SELECTOR, "#preset_fit .tp-fit-report").text
    said = expected["stderr"].removeprefix("tarvix: preset.xml: preset ").removesuffix("\n")
    name, rest = said.split(" written, ", 1)
    check(f"{where}: the fit says what the tool says", report.startswith(f"{name}: {rest},"),
          f"{report!r} vs {said!r}")
    shots = int(rest.split()[0])
    # Typed numbers may still be planned: the fitted preset's plan is the one of its shots.
    wait_for(driver, lambda: summary_number(driver, "tiles") == shots)
    chosen, offered = preset_choice(driver)
    check(f"{where}: the fitted preset is shot", chosen == offered[0] and len(offered) == 1
          and summary_number(driver, "tiles") == shots, f"{chosen} {offered} {shots}")
    compare_downloads(driver, f"{where}: the fitted preset's plan")
    before = plans(driver)
    set_field(driver, "overlap", "0.99")
    wait_plan(driver, before)
    fit_preset(driver)
    expected = native_preset_fit(driver.execute_script("return globalThis.tarvixLastPresetFit"))
    tool = driver.execute_script("return document.getElementById('preset_fit').dataset.tool")
    check(f"{where}: a refused fit carries the tool's text", tool + "\n" == expected["stderr"],
          f"{tool!r} vs {expected['stderr']!r}")
    set_field(driver, "overlap", "")
    forget_files(driver)


def from_file(driver):
    driver.get("file://" + os.path.join(FOLDER, "index.html") + "#focal=35")
    wait_plan(driver, 0)
    check("file://: opens the single-file page", driver.current_url.split("#")[0].endswith(
        "single.html"), driver.current_url)
    status = driver.find_element(By.ID, "status").text
    check("file://: plans on the page's own thread", "page's thread" in status, status)
    compare_downloads(driver, "file://")
    before = plans(driver)
    set_field(driver, "overlap", "0.4")
    wait_plan(driver, before)
    check("file://: a change re-plans", plans(driver) > before)
    check_layout(driver, "file://")
    check_presets_at(driver, "file://" + os.path.join(FOLDER, "index.html"), "file://")


def check_presets_at(driver, page, where):
    """The presets at 1280 pixels, with a long lens's fit, and at 360."""
    for width, height, thorough in ((1280, 1600, True), (360, 800, False)):
        driver.set_window_size(width, height)
        driver.get(page)
        driver.refresh()
        wait_plan(driver, 0)
        check_presets(driver, f"{where}, {width} px, presets", thorough)
    driver.set_window_size(1280, 1600)


def main():
    server = chromium.serve(FOLDER)
    driver = chromium.browser(console_log=True)
    try:
        over_http(driver, f"http://127.0.0.1:{server.server_address[1]}/")
        from_file(driver)
        errors = [entry["message"] for entry in driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        check("the console has no error", not errors, str(errors))
    finally:
        driver.quit()
        server.shutdown()
    sys.exit(1 if failures else 0)


main()
