"""End-to-end tests of the converter page in the real program: the form, a batch, a failed batch, the usage record."""

import base64
import http.server
import os
import re
import shutil
import tempfile
import threading
import time
import unittest
from pathlib import Path

import webdriver
from e2e_support import encode_heif, make_fixture

PROGRAM = os.environ["TOSUKAYA_E2E_PROGRAM"]
# Screenshots land in the build folder, beside the program unless the test run names a folder.
ARTIFACTS = Path(os.environ.get("TOSUKAYA_E2E_ARTIFACTS", Path(PROGRAM).parent))
PAGE_URL = "lantern://localhost/index.html"
USAGE_ADDRESS = ("127.0.0.1", 47123)  # the address the e2e program's page was built with
ARROW_LEFT = "\ue012"
TIME = r"\[\d{1,2}:\d{2}:\d{2}\]"

# Records every state the progress card passes through, so that a batch faster than polling is still seen.
WATCH_CARD = """
window.__seen = [];
const note = () => {
  const card = document.querySelector('.progress-section');
  if (!card) return;
  const fill = card.querySelector('.progress-fill');
  window.__seen.push({
    heading: card.querySelector('h2').textContent,
    button: document.querySelector('.convert-button').textContent,
    lines: Array.from(card.querySelectorAll('.progress-info p'), p => p.textContent),
    width: fill ? fill.style.width : null,
  });
};
new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
"""

CARD_STATE = """
const card = document.querySelector('.progress-section');
const texts = selector => Array.from(document.querySelectorAll(selector), e => e.textContent);
return card && {
  heading: card.querySelector('h2').textContent,
  summary: texts('.result-summary p'),
  errors: texts('.errors li'),
  errorHeading: texts('.errors h3'),
  log: texts('.log-entry'),
  bar: !!card.querySelector('.progress-bar'),
  button: document.querySelector('.convert-button').textContent,
  buttonDisabled: document.querySelector('.convert-button').disabled,
};
"""


class UsageService(http.server.ThreadingHTTPServer):
    """Stands in for the maker's usage service; answers the page's CORS preflight and keeps every POST."""

    allow_reuse_address = True

    def __init__(self):
        self.records = []
        self.lock = threading.Lock()
        super().__init__(USAGE_ADDRESS, UsageHandler)

    def posts(self):
        with self.lock:
            return list(self.records)


class UsageHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def cors(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "POST")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.end_headers()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with self.server.lock:
            self.server.records.append(
                {"path": self.path, "content_type": self.headers.get("Content-Type"), "body": body})
        self.send_response(204)
        self.cors()
        self.end_headers()


def make_large_photo(path, width=1600, height=1200):
    """A photograph big enough that its decode leaves the page time to show the running batch."""
    row = bytes((x * 7 ^ (x >> 3) * 13) & 255 for x in range(width * 3))
    encode_heif(path, width, height, lambda y: row[y % 97:] + row[:y % 97], quality=30)


class PageTest(unittest.TestCase):
    """One program run; every test starts from a freshly loaded page."""

    @classmethod
    def setUpClass(cls):
        cls.usage = UsageService()
        threading.Thread(target=cls.usage.serve_forever, daemon=True).start()
        cls.driver = webdriver.Driver()
        try:
            cls.session = cls.driver.new_session(PROGRAM)
            cls.session.set_script_timeout(120000)
            # The page the program opened with sends its record too; let it land before any test counts.
            cls.wait_for_posts(1)
        except BaseException:
            cls.driver.stop()
            cls.usage.shutdown()
            raise

    @classmethod
    def wait_for_posts(cls, count, timeout=20):
        deadline = time.monotonic() + timeout
        while len(cls.usage.posts()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return cls.usage.posts()

    @classmethod
    def tearDownClass(cls):
        cls.session.delete()
        cls.driver.stop()
        cls.usage.shutdown()
        cls.usage.server_close()

    def setUp(self):
        self.temp = Path(tempfile.mkdtemp(prefix="tosukaya-page-"))
        self.addCleanup(shutil.rmtree, self.temp, True)
        self.posts_before = len(self.usage.posts())
        self.session.navigate(PAGE_URL)
        self.session.wait_for("return !!document.querySelector('.convert-button')")

    def element(self, css):
        reference = self.session.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(reference.values()))

    def type_into(self, css, text):
        self.session.call("POST", f"/element/{self.element(css)}/value", {"text": text})

    def click(self, css):
        self.session.call("POST", f"/element/{self.element(css)}/click", {})

    def alert_text(self, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.session.call("GET", "/alert/text")
            except webdriver.WebDriverError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def card(self):
        return self.session.execute(CARD_STATE)

    def wait_until_finished(self):
        return self.session.wait_for(
            "const h = document.querySelector('.progress-section h2');"
            "return h && h.textContent === '変換完了'"
            " && document.querySelector('.convert-button').textContent === '変換開始';", timeout=60)

    def test_a_batch_from_the_form_shows_progress_then_summary_and_errors(self):
        source, target = self.temp / "in", self.temp / "out"
        make_fixture("rgb8", source / "a.heic")
        make_fixture("rgb8", source / "sub" / "b.HEIF")
        make_fixture("not-heif", source / "broken.heic")
        make_large_photo(source / "large.heic")
        (source / "notes.txt").write_text("not a photograph")

        self.type_into("#input-folder", str(source))
        self.type_into("#output-folder", str(target))
        self.type_into("#quality", ARROW_LEFT * 5)
        self.click("input[value='Overwrite']")
        self.assertEqual(self.session.execute(
            "return [document.querySelector('label[for=quality]').textContent,"
            " document.querySelector('.quality-label').textContent,"
            " document.querySelector('input[value=Overwrite]').checked]"),
            ["JPG品質: 85%", "高品質", True])

        self.session.execute(WATCH_CARD)
        self.click(".convert-button")
        self.wait_until_finished()
        seen = self.session.execute("return window.__seen")

        running = [state for state in seen if state["heading"] == "変換中"]
        self.assertTrue(running, seen)
        self.assertTrue(all(state["button"] == "変換中..." for state in running))
        with_progress = [state for state in running if state["lines"]]
        self.assertTrue(with_progress, seen)
        for state in with_progress:
            done, total = map(int, re.fullmatch(r"進行状況: (\d) / (\d)", state["lines"][0]).groups())
            self.assertEqual(total, 4)
            self.assertRegex(state["lines"][1], r"^現在のファイル: (a\.heic|b\.HEIF|broken\.heic|large\.heic)$")
            self.assertEqual(float(state["width"].rstrip("%")), done / total * 100)

        card = self.card()
        self.assertEqual(card["heading"], "変換完了")
        self.assertFalse(card["bar"])
        self.assertEqual(card["summary"], ["総ファイル数: 4", "変換済み: 3", "スキップ: 0"])
        self.assertEqual(card["errorHeading"], ["エラー:"])
        self.assertEqual(len(card["errors"]), 1)
        self.assertTrue(card["errors"][0].startswith("broken.heic: "), card["errors"])
        self.assertRegex(card["log"][0], f"^{TIME} 変換を開始しました\\.\\.\\.$")
        self.assertEqual(sorted(re.sub(f"^{TIME} ", "", line) for line in card["log"][1:-1]),
                         ["変換中: a.heic", "変換中: b.HEIF", "変換中: broken.heic", "変換中: large.heic"])
        self.assertRegex(card["log"][-1], f"^{TIME} 変換が完了しました$")
        self.assertEqual(card["button"], "変換開始")
        self.assertFalse(card["buttonDisabled"])
        self.assertTrue((target / "a.jpg").is_file())
        self.assertTrue((target / "sub" / "b.jpg").is_file())
        self.assertTrue((target / "large.jpg").is_file())

        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        for name, scroll in (("page_finished_top.png", 0), ("page_finished.png", "document.body.scrollHeight")):
            self.session.execute(f"window.scrollTo(0, {scroll})")
            self.session.wait_for("return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
            shot = ARTIFACTS / name
            shot.write_bytes(base64.b64decode(self.session.call("GET", "/screenshot")))
            self.assertEqual(shot.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")

    def test_a_missing_input_folder_is_logged_and_alerted_without_a_summary(self):
        self.type_into("#input-folder", str(self.temp / "absent"))
        self.type_into("#output-folder", str(self.temp / "out"))
        self.click(".convert-button")

        self.assertEqual(self.alert_text(), "エラー: 入力フォルダが存在しません")
        self.session.call("POST", "/alert/accept", {})
        self.wait_until_finished()
        card = self.card()
        self.assertRegex(card["log"][-1], f"^{TIME} エラー: 入力フォルダが存在しません$")
        self.assertEqual(len(card["log"]), 2)
        self.assertEqual(card["summary"], [])
        self.assertEqual(card["errors"], [])
        self.assertFalse(card["buttonDisabled"])

    def test_each_page_start_sends_one_usage_record(self):
        self.wait_for_posts(self.posts_before + 1)
        time.sleep(0.5)  # a second record would have come by now
        posts = self.usage.posts()[self.posts_before:]
        self.assertEqual(len(posts), 1, posts)
        self.assertEqual(posts[0]["path"], "/api/log/start/tosukaya")
        self.assertEqual(posts[0]["content_type"], "application/json")
        self.assertEqual(posts[0]["body"], b'{"type":"open_tosukaya","source":"open_1.2.0"}')


if __name__ == "__main__":
    unittest.main()
