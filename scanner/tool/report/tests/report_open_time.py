"""Opens reports in headless Chromium and prints, for each, its size, the time to its load
event and the time until its map is drawn; optionally saves a screenshot.

usage: report_open_time.py [--screenshot PNG] REPORT.html..."""

import argparse
import base64
import os
import urllib.parse

from headless_chromium import HeadlessChromium


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screenshot")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("reports", nargs="+")
    arguments = parser.parse_args()
    for report in arguments.reports:
        loads, draws = [], []
        for _ in range(arguments.rounds):
            # A new browser each round: nothing cached.
            with HeadlessChromium(width=1400, height=860) as browser:
                loads.append(browser.open("file://" + urllib.parse.quote(os.path.abspath(report))))
                # From the start of navigation until the page's script had drawn the map.
                draws.append(browser.evaluate(
                    "new Promise(done => requestAnimationFrame(() => done(performance.now())))") / 1000)
                tiles = browser.evaluate("document.querySelectorAll('#map .tile').length")
                if arguments.screenshot:
                    shot = browser.send("Page.captureScreenshot", format="png")
                    with open(arguments.screenshot, "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
        print("%s: %.2f MiB, load event %.2f s, map drawn %.2f s (best of %d), %d tiles drawn" % (
            report, os.path.getsize(report) / 2**20, min(loads), min(draws), arguments.rounds, tiles))


if __name__ == "__main__":
    main()
