"""Files dragged onto the window with a real drag (a GTK drag source and xdotool under Xvfb).

The shell takes every drop: the web view never navigates and no field changes, and the page can listen to
the shell's drag-and-drop events.
"""

import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import webdriver
import x11_windows
from e2e_support import children_running, make_fixture, wait_until

PROGRAM = os.environ["TOSUKAYA_E2E_PROGRAM"]
DRAG_SOURCE = os.environ["TOSUKAYA_DRAG_SOURCE"]
TITLE = "HEIC → JPG 変換ツール"
PAGE_URL = "lantern://localhost/index.html"

# Listens to the four drag-and-drop events as a page would, keeping what arrives in window.__drags.
LISTEN = """
const done = arguments[0];
const bridge = window.__LANTERN__;
window.__drags = [];
const names = ['enter', 'over', 'drop', 'leave'].map(kind => 'lantern://drag-' + kind);
Promise.all(names.map(event => bridge.invoke('plugin:event|listen', {
    event, target: {kind: 'Any'},
    handler: bridge.transformCallback(message => window.__drags.push([message.event, message.payload]))})))
  .then(() => done(true), error => done(String(error)));
"""

# What a drop must leave alone: the document, its URL and every field's value.
PAGE_STATE = """
return {url: location.href, text: document.body.innerText,
        fields: Array.from(document.querySelectorAll('input'), i => [i.id, i.type, i.value, i.checked])};
"""


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


class DropTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        x11_windows.wait_for_display()
        cls.temp = tempfile.TemporaryDirectory()
        root = Path(cls.temp.name)
        cls.folder = root / "写真 フォルダ"
        make_fixture("rgb8", cls.folder / "a.heic")
        cls.file = root / "one.heic"
        make_fixture("rgb8", cls.file)
        cls.driver = webdriver.Driver()
        try:
            cls.session = cls.driver.new_session(PROGRAM)
            cls.session.set_script_timeout(30000)
            cls.session.wait_for("return document.readyState === 'complete' && !!window.__LANTERN__")
            [pid] = children_running(cls.driver.process.pid, PROGRAM)
            window = next(w for w, title, owner in x11_windows.windows_with_pids() if title == TITLE and owner == pid)
            cls.origin = x11_windows.window_origin(window)
            if cls.session.execute_async(LISTEN) is not True:
                raise RuntimeError("the page could not listen to the drag-and-drop events")
        except BaseException:
            cls.driver.stop()
            cls.temp.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.delete()
        cls.driver.stop()
        cls.temp.cleanup()

    def events(self):
        return self.session.execute("return window.__drags")

    def screen_point(self, page_x, page_y):
        return self.origin[0] + page_x, self.origin[1] + page_y

    def pointer_until(self, point, condition, timeout=20):
        """Holds the pointer about `point` (moving it a pixel to and fro, as a hand does, so that motion keeps
        flowing to the drag) until the events the page received satisfy `condition`."""
        deadline = time.monotonic() + timeout
        step = 0
        while time.monotonic() < deadline:
            xdotool("mousemove", point[0] + step % 2, point[1])
            step += 1
            events = self.events()
            if condition(events):
                return events
            time.sleep(0.05)
        self.fail(f"the page did not receive the expected drag events; it has {self.events()}")

    def drag(self, paths, to, drop=True):
        """Drags `paths` from a drag source window onto page point `to`; drops there, or goes back out."""
        self.session.execute("window.__drags = []")
        source_at = (self.origin[0] + 950, self.origin[1] + 100)
        source = subprocess.Popen([DRAG_SOURCE, *map(str, (*source_at, *paths))], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(source.stdout.readline().strip(), "ready")
            start = (source_at[0] + 80, source_at[1] + 80)
            xdotool("mousemove", *start)
            xdotool("mousedown", 1)
            try:
                # Past GTK's drag threshold, then over the window until the shell says the drag entered.
                for offset in range(4, 40, 4):
                    xdotool("mousemove", start[0] - offset, start[1])
                target = self.screen_point(*to)
                kinds = lambda events: [name.removeprefix("lantern://drag-") for name, _ in events]
                self.pointer_until(target, lambda events: "enter" in kinds(events) and "over" in kinds(events))
                if not drop:
                    self.pointer_until(start, lambda events: "leave" in kinds(events))
            finally:
                xdotool("mouseup", 1)
            if drop:
                self.assertTrue(wait_until(lambda: "drop" in kinds(self.events()), 20), self.events())
            return self.events()
        finally:
            source.terminate()
            source.wait(10)
            source.stdout.close()

    def field_centre(self, selector):
        return self.session.execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]", selector)

    def below_the_form(self):
        return self.session.execute(
            "const r = document.querySelector('.convert-button').getBoundingClientRect();"
            " return [Math.round(r.left + r.width / 2), Math.round(r.bottom + 60)]")

    def test_drops_are_reported_and_leave_the_page_as_it_was(self):
        cases = [
            ("a folder below the form", [self.folder], self.below_the_form()),
            ("a file and a folder onto a text field", [self.file, self.folder], self.field_centre("#input-folder")),
        ]
        for name, paths, to in cases:
            with self.subTest(name):
                before = self.session.execute(PAGE_STATE)
                self.assertEqual(before["url"], PAGE_URL)
                events = self.drag(paths, to)
                names = [name for name, _ in events]
                self.assertEqual(names[0], "lantern://drag-enter", names)
                self.assertEqual(names[-1], "lantern://drag-drop", names)
                self.assertEqual(set(names[1:-1]), {"lantern://drag-over"}, names)
                enter, drop = events[0][1], events[-1][1]
                self.assertEqual(enter["paths"], [str(p) for p in paths])
                self.assertEqual(drop["paths"], [str(p) for p in paths])
                # In the view's own pixels, where the pointer let go.
                self.assertLessEqual(abs(drop["position"]["x"] - to[0]), 2, drop)
                self.assertLessEqual(abs(drop["position"]["y"] - to[1]), 2, drop)
                self.assertEqual(self.session.url(), PAGE_URL)
                self.assertEqual(self.session.execute(PAGE_STATE), before)

    def test_a_drag_that_goes_back_out_ends_with_leave_and_drops_nothing(self):
        before = self.session.execute(PAGE_STATE)
        names = [name for name, _ in self.drag([self.folder], self.below_the_form(), drop=False)]
        self.assertEqual(names[0], "lantern://drag-enter", names)
        self.assertEqual(names[-1], "lantern://drag-leave", names)
        self.assertNotIn("lantern://drag-drop", names)
        self.assertEqual(self.session.execute(PAGE_STATE), before)


if __name__ == "__main__":
    unittest.main()
