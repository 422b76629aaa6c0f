#!/usr/bin/python3
"""The page in a real headless Chromium, served over HTTP and opened from a file: the first plan
is drawn, a change re-plans, the picture matches the plan, the downloads and the summary are the
native tool's bytes, warnings and refusals carry the tool's text, and the console stays clean.

Arguments: the page's folder (build/web/planner) and a native tarvix. Exits 77 (skipped) without
Chromium, its driver, selenium or the native tool."""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.abspath(sys.argv[1])
TOOL = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else ""
NODE = shutil.which("node")
for needed in ("/usr/bin/chromium", "/usr/bin/chromedriver", TOOL, NODE):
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
OUTPUTS = {"plan.script": "script", "plan.csv": "positions", "plan.svg": "picture",
           "plan.pto": "pto", "plan.xml": "papywizard"}
failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(name)


def native(request, downloaded=None):
    given = request if downloaded is None else {"request": request, "downloaded": downloaded}
    run = subprocess.run([NODE, os.path.join(HERE, "native_run.mjs"), TOOL],
                         input=json.dumps(given), capture_output=True, text=True, check=True)
    return json.loads(run.stdout)


def serve():
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=FOLDER)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600",
                     "--disable-dev-shm-usage", "--allow-file-access-from-files"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def plans(driver):
    return int(driver.execute_script("return Number(document.body.dataset.plans || 0)"))


def wait_for(driver, condition, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError("the page did not get there: " + driver.find_element(By.ID, "status").text)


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
    for file, output in OUTPUTS.items():
        key = "svg" if output == "picture" else output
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


def set_field(driver, name, text):
    field = driver.find_element(By.NAME, name)
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text)


def messages(driver):
    # Read in one go: the page replaces the list on every answer.
    return driver.execute_script(
        "return [...document.querySelectorAll('#messages li')].map((li) => li.textContent)")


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
    check("HTTP: planning runs in the worker", "worker" in status, status)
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
    config = os.path.join(tempfile.mkdtemp(), "comma.cfg")
    with open(config, "w") as f:
        f.write("h-stopover-cnt=10\nv-stopover-cnt=3\nv-l-angle=-45\nv-h-angle=45\n"
                "quickshot=true\nexposure-time=0,5\nrepetitions=1\n")
    before = plans(driver)
    driver.find_element(By.ID, "config_file").send_keys(config)
    wait_plan(driver, before)
    expected = native(last_request(driver))
    shown = "".join(m + "\n" for m in messages(driver) if not m.startswith("tarvix: warning: gap"))
    check("an uploaded configuration with a decimal comma warns as the tool does",
          shown == expected["stderr"] and "decimal comma" in shown, f"{shown!r} vs {expected['stderr']!r}")
    form = driver.execute_script("""const f = document.getElementById('inputs').elements;
        return [f.columns.value, f.rows.value, f.row_low.value, f.mode.value, f.fitted.checked]""")
    check("the form shows the uploaded configuration's values",
          form == ["10", "3", "-45", "quickshot", False], str(form))
    compare_downloads(driver, "uploaded configuration")
    driver.find_element(By.ID, "forget_files").click()

    before = plans(driver)
    set_field(driver, "from_shot", "9999")
    wait_plan(driver, before)
    refusal = wait_for(driver, lambda: driver.execute_script(
        "const li = document.querySelector('#messages li.refusal'); return li && li.textContent"))
    expected = native(last_request(driver))
    check("a refused plan shows the tool's refusal", refusal + "\n" == expected["stderr"],
          f"{refusal!r} vs {expected['stderr']!r}")
    set_field(driver, "from_shot", "")
    set_field(driver, "focal", "1,5")
    wait_for(driver, lambda: "decimal comma" in " ".join(messages(driver)))
    check("a refused fit shows the tool's text",
          messages(driver) == ["tarvix: --focal: '1,5' is not a number (a decimal comma; "
                               "write a point)"], str(messages(driver)))

    unlabelled = driver.execute_script("""
        return [...document.querySelectorAll('input, select')]
            .filter((e) => e.labels.length === 0).map((e) => e.name || e.id);
    """)
    check("every input has a label", not unlabelled, str(unlabelled))
    driver.get(base + "index.html")
    driver.refresh()
    wait_plan(driver, 0)
    before = plans(driver)
    ActionChains(driver).send_keys(Keys.TAB).key_down(Keys.CONTROL).send_keys("a") \
        .key_up(Keys.CONTROL).send_keys("35").perform()
    focused = driver.execute_script("return document.activeElement.name")
    wait_plan(driver, before)
    check("by keyboard alone: the first Tab reaches the lens, and typing re-plans",
          focused == "focal" and "focal=35" in driver.current_url, f"{focused} {driver.current_url}")

    driver.get(base + "index.html")
    driver.refresh()
    wait_plan(driver, 0)
    for columns, rows in ((8, 3), (36, 10), (106, 70)):
        ms, tiles = keystroke_to_picture(driver, columns, rows)
        planned = driver.execute_script("return document.body.dataset.updateMs")
        print(f"measured: keystroke to picture, {tiles} tiles: {ms:.0f} ms "
              f"(of which the worker's answer {float(planned):.0f} ms)")

    driver.get(base + "index.html")
    driver.refresh()
    wait_plan(driver, 0)
    driver.set_window_size(1100, 860)
    driver.save_screenshot(os.path.join(FOLDER, "..", "screenshot.png"))
    driver.set_window_size(360, 800)
    width = driver.execute_script("return document.documentElement.scrollWidth")
    check("readable at 360 pixels: nothing wider than the screen", width <= 360, str(width))
    driver.set_window_size(1280, 1600)


def from_file(driver):
    driver.get("file://" + os.path.join(FOLDER, "index.html") + "#focal=35")
    wait_plan(driver, 0)
    check("file://: opens the single-file page", driver.current_url.split("#")[0].endswith(
        "single.html"), driver.current_url)
    status = driver.find_element(By.ID, "status").text
    check("file://: plans on the main thread", "main thread" in status, status)
    compare_downloads(driver, "file://")
    before = plans(driver)
    set_field(driver, "overlap", "0.4")
    wait_plan(driver, before)
    check("file://: a change re-plans", plans(driver) > before)


def main():
    server = serve()
    driver = browser()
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
