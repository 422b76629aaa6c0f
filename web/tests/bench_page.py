#!/usr/bin/python3
"""How long the page takes, in a real headless Chromium over HTTP, from a change of its settings
to the painted picture, for three plan sizes; and the longest task that blocked the page's own
thread meanwhile, and the longest wait between two frames. Each size is planned five times from the default plan; prints the best and
the median of each.

    web/tests/bench_page.py build/wasm/web/planner
"""
import os
import statistics
import sys
import time

import chromium

FOLDER = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/wasm/web/planner")
RUNS = int(os.environ.get("TARVIX_BENCH_RUNS", "5"))
# The settings of each size, as the page's address carries them.
SIZES = {
    "410 tiles": "fitted=&columns=41&rows=10&row_low=-60&row_high=60",
    "7,420 tiles": "fitted=&columns=106&rows=70&row_low=-60&row_high=60",
    "600 mm full sphere": "focal=600",
}

# The default plan, as an address of its own, so that each size is a change from it.
BASE = "focal=24"

# From the hash's change (which plans at once, where typing waits for a pause) to the first
# moment after the frame that paints the new plan; the longest task of the page's thread in
# between, as Chromium's long-task entries time it.
MEASURE = """
const [fragment, done] = arguments;
const before = Number(document.body.dataset.plans || 0);
let longest = 0;
const observer = new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
});
observer.observe({ type: 'longtask' });
// The longest wait between two frames, which no long task can hide.
let gap = 0, last = performance.now(), watching = true;
const frame = (now) => { gap = Math.max(gap, now - last); last = now; if (watching) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
const started = performance.now();
location.hash = fragment;
const poll = () => {
  if (Number(document.body.dataset.plans || 0) <= before) return setTimeout(poll, 5);
  requestAnimationFrame(() => setTimeout(() => {
    const ms = performance.now() - started;
    setTimeout(() => {
      for (const entry of observer.takeRecords()) longest = Math.max(longest, entry.duration);
      observer.disconnect();
      watching = false;
      done({ ms, longest, gap, tiles: document.body.dataset.tiles || '',
             answer: Number(document.body.dataset.answerMs), build: Number(document.body.dataset.drawMs) });
    }, 100);
  }));
};
poll();
"""




def main():
    server = chromium.serve(FOLDER)
    driver = chromium.browser()
    driver.set_script_timeout(300)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        while not driver.execute_script("return Number(document.body.dataset.plans || 0)"):
            time.sleep(0.05)
        for name, fragment in SIZES.items():
            times, blocks, answers, builds, gaps = [], [], [], [], []
            for _ in range(RUNS):
                driver.execute_async_script(MEASURE, BASE)
                result = driver.execute_async_script(MEASURE, fragment)
                times.append(result["ms"])
                blocks.append(result["longest"])
                answers.append(result["answer"])
                builds.append(result["build"])
                gaps.append(result["gap"])
            print(f"{name}: change to painted picture best {min(times):.0f} ms, median "
                  f"{statistics.median(times):.0f} ms; longest block of the page's thread best "
                  f"{min(blocks):.0f} ms, median {statistics.median(blocks):.0f} ms; longest wait "
                  f"between frames best {min(gaps):.0f} ms, median {statistics.median(gaps):.0f} "
                  f"ms; of the median "
                  f"run's kind: the planner's answer {statistics.median(answers):.0f} ms, the "
                  f"picture built {statistics.median(builds):.0f} ms")
    finally:
        driver.quit()
        server.shutdown()


main()
