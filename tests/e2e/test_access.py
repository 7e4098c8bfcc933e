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
