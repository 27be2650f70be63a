#!/usr/bin/env python3
"""Times site map pages in headless Chromium: size, load and two interactions.

Usage: sitemap_load.py [--rounds N] PAGE.html...

For each page, N times in a fresh load: the time from the start of the
navigation to the page's ready mark (HTML parsed, data decoded, overview and
first rows drawn). Then, on the loaded page: switching the motif with the most
sites off and on again, and scrolling the detail view by a screen, each timed
from the event to the next frame after it. Prints medians.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sitemap"))
import browser as chrome  # noqa: E402

SWITCH = """
const done = arguments[arguments.length - 1];
const counts = Array.from(document.querySelectorAll('.zm-count')).map((e) => Number(e.textContent.replace(/,/g, '')));
const m = counts.indexOf(Math.max(...counts));
const box = document.querySelector(`#zm-legend input[data-m="${m}"]`);
const t0 = performance.now();
box.click();
requestAnimationFrame(() => setTimeout(() => {
  const off = performance.now() - t0;
  const t1 = performance.now();
  box.click();
  requestAnimationFrame(() => setTimeout(() => done([off, performance.now() - t1])));
}));
"""

SCROLL = """
const done = arguments[arguments.length - 1];
const detail = document.getElementById('zm-detail');
const t0 = performance.now();
detail.scrollTop += detail.clientHeight;
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0))));
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    b = chrome.start_browser(1280, 900)
    try:
        for page in args.pages:
            loads, switches, scrolls = [], [], []
            for _ in range(args.rounds):
                b.get("about:blank")
                b.get("file://" + os.path.abspath(page))
                chrome.wait_ready(b, 120)
                loads.append(b.execute_script(
                    "return performance.getEntriesByName('zelmor-ready')[0].startTime") / 1000)
                switches.append(b.execute_async_script(SWITCH))
                scrolls.append(b.execute_async_script(SCROLL))
            errors = chrome.console_errors(b)
            sites = b.execute_script("return document.getElementById('zm-status').textContent")
            print(f"{page}: {os.path.getsize(page) / 1e6:.1f} MB; {sites}")
            print(f"  load to ready: median {statistics.median(loads):.2f} s "
                  f"(min {min(loads):.2f}, max {max(loads):.2f}, {args.rounds} loads)")
            print(f"  busiest motif off: {statistics.median(s[0] for s in switches):.0f} ms, "
                  f"on again: {statistics.median(s[1] for s in switches):.0f} ms; "
                  f"scroll by a screen: {statistics.median(scrolls):.0f} ms")
            if errors:
                print(f"  console errors: {errors}")
    finally:
        chrome.stop_browser(b)
    return 0


if __name__ == "__main__":
    sys.exit(main())
