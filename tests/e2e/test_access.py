"""End-to-end tests of the page-call access check: what the page of window "main" may call, and what it,
or a remote page shown in the same web view, may not."""

import http.server
import os
import threading
import unittest

import webdriver
import x11_windows
from webdriver import INVOKE

PROGRAM = os.environ["TOSUKAYA_E2E_PROGRAM"]
LOCAL_PAGE = "lantern://localhost/index.html"
OPTIONS = {"input_folder": "/nonexistent-input", "output_folder": "/tmp/unused", "quality": 90,
           "overwrite_mode": "Skip"}

# Invokes a call whose arguments are built in the page from JavaScript source, so that they can hold what
# the driver's JSON cannot carry (lone surrogates) or would take long to send (deep nesting).
INVOKE_BUILT = """
const [cmd, source, done] = arguments;
const args = new Function('return (' + source + ');')();
window.__LANTERN__.invoke(cmd, args).then(value => done({ok: true, value}), value => done({ok: false, value}));
"""


def setUpModule():
    x11_windows.wait_for_display()


class _RemotePage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the standard library's name)
        body = b"<!doctype html><title>remote</title><p>remote page</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class AccessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _RemotePage)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.driver = webdriver.Driver()
        try:
            cls.session = cls.driver.new_session(PROGRAM)
            cls.session.set_script_timeout(60000)
            cls.wait_for_bridge()
        except BaseException:
            cls.driver.stop()
            cls.server.shutdown()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.delete()
        cls.driver.stop()
        cls.server.shutdown()

    @classmethod
    def wait_for_bridge(cls):
        cls.session.wait_for("return document.readyState === 'complete' && !!window.__LANTERN__")

    def invoke(self, command, args=None):
        return self.session.execute_async(INVOKE, command, {} if args is None else args)

    def show(self, url):
        self.session.navigate(url)
        self.wait_for_bridge()

    def test_the_page_of_main_makes_its_own_calls(self):
        self.show(LOCAL_PAGE)
        self.assertEqual(self.invoke("plugin:app|version"), {"ok": True, "value": "1.2.0"})
        subscribed = self.session.execute_async("""
            const done = arguments[0];
            const bridge = window.__LANTERN__;
            const handler = bridge.transformCallback(() => {});
            bridge.invoke('plugin:event|listen', {event: 'conversion-progress', target: {kind: 'Any'}, handler})
              .then(id => bridge.invoke('plugin:event|unlisten', {event: 'conversion-progress', eventId: id})
                .then(() => done({ok: true, id})))
              .catch(error => done({ok: false, error: String(error)}));
            """)
        self.assertTrue(subscribed["ok"], subscribed)
        self.assertEqual(self.invoke("convert_heic_to_jpg", {"options": OPTIONS}),
                         {"ok": False, "value": "入力フォルダが存在しません"})

    def test_calls_that_no_granted_permission_allows_are_refused(self):
        self.show(LOCAL_PAGE)
        for command, args in [("plugin:window|set_title", {"title": "changed"}),
                              ("plugin:opener|open_path", {"path": "/etc"}),
                              ("plugin:webview|print", {}),
                              ("plugin:Dialog|open", {"options": {}}),
                              ("plugin:nonexistent|anything", {})]:
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command, args),
                                 {"ok": False, "value": f"Command {command} not allowed by ACL"})

    def test_allowed_calls_into_modules_the_page_does_not_use_are_not_found(self):
        self.show(LOCAL_PAGE)
        self.assertEqual(self.invoke("plugin:window|title"), {"ok": False, "value": "Command title not found"})

    def test_the_opener_checks_its_url_scope(self):
        self.show(LOCAL_PAGE)
        for args, refusal in [({"url": "ftp://example.org/file"}, "Not allowed to open url ftp://example.org/file"),
                              ({"url": "HTTPS://example.org"}, "Not allowed to open url HTTPS://example.org"),
                              ({"url": "https://example.org", "with": "firefox"},
                               "Not allowed to open url https://example.org with firefox")]:
            with self.subTest(args=args):
                self.assertEqual(self.invoke("plugin:opener|open_url", args), {"ok": False, "value": refusal})

    def test_every_call_with_the_runs_key_is_answered_whatever_its_arguments(self):
        self.show(LOCAL_PAGE)
        no_options = ("invalid args `options` for command `convert_heic_to_jpg`: "
                      "command convert_heic_to_jpg missing required key options")
        no_event = "invalid args `event` for command `listen`: command listen missing required key event"
        refused = "Command plugin:window|set_title not allowed by ACL"
        too_deep = "page call nested deeper than 128 levels"
        deep = "(() => { let v = 1; for (let i = 0; i < 1000; i++) v = [v]; return v; })()"
        cases = [
            ("convert_heic_to_jpg", "5", no_options),
            ("convert_heic_to_jpg", "null", no_options),
            ("convert_heic_to_jpg", "[1]", no_options),
            ("convert_heic_to_jpg", "'x'", no_options),
            ("plugin:window|set_title", "5", refused),
            ("plugin:window|set_title", f"{{title: {deep}}}", refused),  # the access check comes first
            ("plugin:event|listen", "5", no_event),
            ("plugin:event|listen", f"{{event: {deep}, handler: 1}}", too_deep),
            ("plugin:dialog|open", f"{{options: {deep}}}", too_deep),
            ("plugin:opener|open_url", f"{{url: {deep}}}", too_deep),
            ("convert_heic_to_jpg", f"{{options: {deep}}}", too_deep),
            # A lone surrogate reads as U+FFFD, and the call goes on.
            ("convert_heic_to_jpg", "{options: {input_folder: '/nonexistent-\\ud800', output_folder: '/tmp/unused', "
                                    "quality: 90, overwrite_mode: 'Skip'}}", "入力フォルダが存在しません"),
            ("convert_heic_to_jpg", "{options: {input_folder: 'a', output_folder: 'b', quality: 'x\\udc00', "
                                    "overwrite_mode: 'Skip'}}",
             "invalid args `options` for command `convert_heic_to_jpg`: "
             "invalid type: string \"x\ufffd\", expected u8"),
        ]
        lines_before = self.shell_lines()
        for command, source, answer in cases:
            with self.subTest(command=command, args=source[:60]):
                self.assertEqual(self.session.execute_async(INVOKE_BUILT, command, source),
                                 {"ok": False, "value": answer})
        # Standard error speaks only of calls that stay unanswered.
        self.assertEqual(self.shell_lines(), lines_before)

    def shell_lines(self):
        return [line for line in self.driver.stderr_text().splitlines() if line.startswith("lantern:")]

    def test_a_remote_page_in_the_same_web_view_is_refused_everything(self):
        remote = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.show(remote)
        try:
            for command, args in [("convert_heic_to_jpg", {"options": OPTIONS}),
                                  ("plugin:app|version", {}),
                                  ("plugin:dialog|open", {"options": {"directory": True}})]:
                with self.subTest(command=command):
                    self.assertEqual(self.invoke(command, args),
                                     {"ok": False, "value": f"Command {command} not allowed by ACL"})
        finally:
            self.show(LOCAL_PAGE)
        # Back on the program's own page, the same calls pass again.
        self.assertEqual(self.invoke("plugin:app|version"), {"ok": True, "value": "1.2.0"})


if __name__ == "__main__":
    unittest.main()
