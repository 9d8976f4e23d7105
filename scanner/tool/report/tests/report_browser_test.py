"""The report of a small tree, loaded from disk in headless Chromium: tile areas against sizes,
no console error and no request, zooming by click, the breadcrumb and the back button, and the
tooltip on hover and on keyboard focus.

usage: report_browser_test.py TARVO"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from headless_chromium import HeadlessChromium

TARVO = None

HOSTILE = '"><img src=x onerror=alert(1)>'

# (path below the root, bytes); a path ending in / is a folder.
FIXTURE = [
    ("big/a.bin", 400_000),
    ("big/b.bin", 200_000),
    ("big/sub/c.txt", 100_000),
    ("big/sub/d.png", 50_000),
    ("media/photo.jpg", 300_000),
    ("media/clip.mp4", 150_000),
    (HOSTILE, 120_000),
    ("</script><script>alert(2)", 90_000),
    ("bad\udcff name", 80_000),  # the byte 0xff, not UTF-8
    ("small/large", 200_000),
] + [("small/tiny%02d" % i, 10) for i in range(40)] + [("empty/", 0)]

# What the page's map is made of, read in one go.
READ_MAP = """(() => {
  const map = document.getElementById('map').getBoundingClientRect();
  const box = el => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
  const tiles = [...document.querySelectorAll('#map .tile')].map(tile => {
    const inner = tile.querySelector(':scope > .inner');
    const parent = tile.parentElement.closest('.tile');
    return {path: tile.getAttribute('data-path'), size: Number(tile.getAttribute('data-size')),
            merged: tile.hasAttribute('data-merged'), box: box(tile),
            inner: inner ? box(inner) : null, parent: parent ? parent.getAttribute('data-path') : null};
  });
  const crumbs = [...document.querySelectorAll('#crumbs a, #crumbs .here')].map(el => el.textContent);
  return {map: [map.left, map.top, map.width, map.height], tiles, crumbs, hash: location.hash,
          images: document.images.length, alerts: window.alertsSeen || 0};
})()"""


def area(box):
    return box[2] * box[3]


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="report-browser-test-")
        cls.root = os.path.join(cls.folder, "tree")
        for relative, size in FIXTURE:
            path = os.fsencode(os.path.join(cls.root, relative))
            if relative.endswith("/"):
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"x" * size)
        cls.report = os.path.join(cls.folder, "report.html")
        subprocess.run([TARVO, "--apparent-size", "--report", cls.report, cls.root], check=True)
        cls.browser = HeadlessChromium(width=1280, height=800)
        try:
            browser = cls.browser
            for domain in ("Runtime.enable", "Log.enable", "Network.enable"):
                browser.send(domain)
            # A named alert would count, were any markup of a name to run.
            browser.send("Page.enable")
            browser.send("Page.addScriptToEvaluateOnNewDocument",
                         source="window.alert = () => { window.alertsSeen = (window.alertsSeen || 0) + 1; };")
            browser.open("file://" + urllib.parse.quote(cls.report))
        except BaseException:
            cls.browser.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        # Each test starts at the root.
        self.browser.evaluate("location.hash = ''; 0")
        self.browser.evaluate("new Promise(done => requestAnimationFrame(() => done(0)))")

    def path(self, relative=""):
        return self.root + ("/" + relative if relative else "")

    def read_map(self):
        return self.browser.evaluate(READ_MAP)

    def data_size(self, relative):
        for tile in self.read_map()["tiles"]:
            if tile["path"] == self.path(relative):
                return tile["size"]
        self.fail("no tile of " + relative)

    def assertAreasMatchSizes(self, state, folder_size):
        map_box = state["map"]
        by_path = {tile["path"]: tile for tile in state["tiles"]}
        checked = 0
        for tile in state["tiles"]:
            if tile["parent"] is None:
                whole, whole_size = area(map_box), folder_size
            else:
                parent = by_path[tile["parent"]]
                if parent["inner"] is None:
                    continue
                whole, whole_size = area(parent["inner"]), parent["size"]
            share = tile["size"] / whole_size
            with self.subTest(path=tile["path"]):
                self.assertAlmostEqual(area(tile["box"]) / whole, share, delta=0.02 * share)
            checked += 1
        self.assertGreaterEqual(checked, 4)

    def tile_of(self, state, relative):
        for tile in state["tiles"]:
            if tile["path"] == self.path(relative):
                return tile
        self.fail("no tile of %r among %r" % (relative, [t["path"] for t in state["tiles"]]))

    def set_menu(self, menu, value):
        self.browser.evaluate("(menu => { menu.value = %s; menu.dispatchEvent(new Event('change')); })"
                              "(document.getElementById(%s)); 0" % (json.dumps(value), json.dumps(menu)))

    def set_colouring(self, value):
        self.set_menu("colouring", value)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def settle(self):
        self.browser.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(0))))")

    def test_tiles_are_as_large_as_their_share(self):
        state = self.read_map()
        root_size = self.browser.evaluate("JSON.parse(document.getElementById('report-data').textContent).root[1]")
        self.assertAreasMatchSizes(state, root_size)
        # Sizes are the items' own.
        self.assertEqual(self.tile_of(state, "big/a.bin")["size"], 400_000)
        self.assertEqual(self.tile_of(state, "media")["size"],
                         450_000 + os.lstat(self.path("media")).st_size)

    def test_the_other_size_is_one_switch_away(self):
        data = "JSON.parse(document.getElementById('report-data').textContent).root"
        self.set_menu("sizes", "disk")
        try:
            self.settle()
            state = self.read_map()
            self.assertAreasMatchSizes(state, self.browser.evaluate(data + "[3]"))
            # Disk usage is whole blocks: a file of 400,000 bytes takes more.
            self.assertEqual(self.tile_of(state, "big/a.bin")["size"], os.lstat(self.path("big/a.bin")).st_blocks * 512)
            self.assertIn("disk usage", self.browser.evaluate("document.getElementById('facts').textContent"))
        finally:
            self.set_menu("sizes", "apparent")
        self.settle()
        self.assertEqual(self.tile_of(self.read_map(), "big/a.bin")["size"], 400_000)

    def test_names_stay_text_and_are_escaped_as_shown(self):
        state = self.read_map()
        self.tile_of(state, HOSTILE)
        self.tile_of(state, "</script><script>alert(2)")
        self.tile_of(state, "bad\\xff name")
        self.assertEqual(state["images"], 0)
        self.assertEqual(state["alerts"], 0)
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('script').length"), 3)

    def test_small_items_are_merged_into_one_tile(self):
        self.browser.evaluate("location.hash = %s; 0" % json.dumps("#" + urllib.parse.quote(self.path("small"))))
        self.settle()
        merged = [tile for tile in self.read_map()["tiles"] if tile["merged"]]
        self.assertEqual(len(merged), 1)
        self.assertEqual(merged[0]["path"], self.path("small/(40 smaller items)"))
        self.assertEqual(merged[0]["size"], 400)

    def test_click_zooms_in_and_back_goes_back(self):
        state = self.read_map()
        self.assertEqual(state["crumbs"], [self.root])
        big = self.tile_of(state, "big")
        # Its label strip belongs to the folder itself, not to an item in it.
        self.click(big["box"][0] + big["box"][2] / 2, big["box"][1] + 6)
        self.settle()
        state = self.read_map()
        self.assertEqual(state["crumbs"], [self.root, "big"])
        self.assertEqual(urllib.parse.unquote(state["hash"]), "#" + self.path("big"))
        shown = {tile["path"] for tile in state["tiles"] if tile["parent"] is None}
        self.assertEqual(shown, {self.path("big/a.bin"), self.path("big/b.bin"), self.path("big/sub")})
        self.assertAreasMatchSizes(state, 750_000 + os.lstat(self.path("big")).st_size +
                                   os.lstat(self.path("big/sub")).st_size)

        self.browser.evaluate("history.back(); 0")
        self.browser.wait_until("location.hash === ''")
        self.settle()
        state = self.read_map()
        self.assertEqual(state["crumbs"], [self.root])
        self.tile_of(state, "media")
        # The breadcrumb goes up as well.
        self.browser.evaluate("location.hash = %s; 0" % json.dumps("#" + urllib.parse.quote(self.path("big/sub"))))
        self.settle()
        self.assertEqual(self.read_map()["crumbs"], [self.root, "big", "sub"])
        self.browser.evaluate("document.querySelectorAll('#crumbs a')[1].click(); 0")
        self.settle()
        self.assertEqual(self.read_map()["crumbs"], [self.root, "big"])

    def test_hover_and_focus_show_the_facts(self):
        state = self.read_map()
        photo = self.tile_of(state, "media/photo.jpg")
        x, y, width, height = photo["box"]
        self.browser.send("Input.dispatchMouseEvent", type="mouseMoved", x=x + width / 2, y=y + height / 2)
        self.settle()
        tip = self.browser.evaluate("document.getElementById('tip').hidden ? null : document.getElementById('tip').innerText")
        self.assertIsNotNone(tip)
        self.assertIn(self.path("media/photo.jpg"), tip)
        self.assertIn("300,000 bytes", tip)
        media = self.tile_of(state, "media")["size"]
        self.assertIn("%.1f %%" % (100 * 300_000 / media), tip)
        root_size = self.browser.evaluate("JSON.parse(document.getElementById('report-data').textContent).root[1]")
        self.assertIn("%.1f %%" % (100 * 300_000 / root_size), tip)
        self.assertIn("Items below", tip)

        self.browser.evaluate("[...document.querySelectorAll('#map .tile')].find(t => t.getAttribute('data-path') === %s)"
                              ".focus(); 0" % json.dumps(self.path("big")))
        tip = self.browser.evaluate("document.getElementById('tip').hidden ? null : document.getElementById('tip').innerText")
        self.assertIsNotNone(tip)
        self.assertIn(self.path("big"), tip)
        self.assertIn("Items below\t5", tip)

    def test_side_panel_lists_the_largest_items_the_facts_and_the_legend(self):
        texts = lambda selector: self.browser.evaluate(
            "[...document.querySelectorAll(%s)].map(el => el.textContent)" % json.dumps(selector))
        self.assertEqual(texts("#largest .name")[:3], ["big", "media", "small"])
        facts = dict(zip(texts("#facts dt"), texts("#facts dd")))
        self.assertEqual(facts["Root"], self.root)
        self.assertEqual(facts["Host"], os.uname().nodename)
        # Every item and every folder above one.
        items = {"/".join(path.rstrip("/").split("/")[:depth]) for path, _ in FIXTURE
                 for depth in range(1, path.rstrip("/").count("/") + 2)}
        self.assertEqual(facts["Items"], str(len(items)))
        self.assertEqual(facts["Unreadable"], "0")
        self.assertEqual(texts("#legend .name")[:2], ["big", "media"])

        self.set_colouring("kind")
        legend = texts("#legend .name")
        for kind in ("images", "video", "documents and text", "other files"):
            self.assertIn(kind, legend)
        colour = self.browser.evaluate(
            "[...document.querySelectorAll('#map .tile')].find(t => t.getAttribute('data-path') === %s)"
            ".style.background" % json.dumps(self.path("media/photo.jpg")))
        self.assertEqual(colour, "rgb(89, 161, 79)")  # the images' colour
        self.set_colouring("top")

    # Named to run last (unittest runs in name order), over what all the others did.
    def test_zz_no_error_and_no_request_left_the_page(self):
        self.browser.drain()
        events = self.browser.events
        errors = [e for e in events if e["method"] == "Runtime.exceptionThrown"
                  or (e["method"] == "Runtime.consoleAPICalled" and e["params"]["type"] in ("error", "assert"))
                  or (e["method"] == "Log.entryAdded" and e["params"]["entry"]["level"] == "error")]
        self.assertEqual(errors, [])
        requests = [e["params"]["request"]["url"] for e in events if e["method"] == "Network.requestWillBeSent"]
        self.assertEqual(requests, ["file://" + urllib.parse.quote(self.report)])


if __name__ == "__main__":
    TARVO = sys.argv.pop(1)
    unittest.main(verbosity=2)
