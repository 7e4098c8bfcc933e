"""End-to-end tests of the program: the real window and web view under Xvfb, driven through WebKitWebDriver."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import webdriver
import x11_windows
from e2e_support import children_running, has_ended, make_fixture, wait_until
from webdriver import INVOKE

PROGRAM = os.environ["TOSUKAYA_E2E_PROGRAM"]
FAILING_CONTEXT = os.environ["TOSUKAYA_FAILING_CONTEXT"]
TITLE = "HEIC → JPG 変換ツール"
PAGE = "lantern://localhost/index.html"
KEY_LINE = "invoke key"
OUT_OF_RANGE = "page call holds a number beyond the range of a double"


def context_window_icon():
    """The context's default window icon as _NET_WM_ICON carries it: 16 x 16 ARGB pixels, rows from the top."""
    data = [int(byte, 16) for byte in re.findall(r"0x[0-9a-fA-F]{2}", Path(os.environ["TOSUKAYA_WINDOW_ICON"]).read_text())]
    return [(16, 16, [a << 24 | r << 16 | g << 8 | b for r, g, b, a in zip(*[iter(data)] * 4)])]


# Subscribes to conversion-progress with a callback of its own, converts, unsubscribes; gives answer and events.
CONVERT_WITH_EVENTS = """
const [options, done] = arguments;
const bridge = window.__LANTERN__;
const events = [];
const handler = bridge.transformCallback(message => events.push(message));
bridge.invoke('plugin:event|listen', {event: 'conversion-progress', target: {kind: 'Any'}, handler})
  .then(listener => bridge.invoke('convert_heic_to_jpg', {options})
    .then(value => ({ok: true, value}), value => ({ok: false, value}))
    .then(answer => bridge.invoke('plugin:event|unlisten', {event: 'conversion-progress', eventId: listener})
      .then(() => {
        bridge.unregisterCallback(handler);
        // Member order as the page sees it; the driver's own JSON does not keep it.
        const keys = answer.ok ? Object.keys(answer.value) : null;
        done({answer, keys, events, listener});
      })))
  .catch(error => done({failed: String(error)}));
"""


def setUpModule():
    x11_windows.wait_for_display()


class ProgramTest(unittest.TestCase):
    """One program run for all cases: a session starts in about a second, but there is no need for more."""

    @classmethod
    def setUpClass(cls):
        cls.driver = webdriver.Driver()
        try:
            cls.session = cls.driver.new_session(PROGRAM)
            cls.session.set_script_timeout(120000)
            cls.session.wait_for("return document.readyState === 'complete' && !!window.__LANTERN__")
            [cls.pid] = children_running(cls.driver.process.pid, PROGRAM)
            cls.window = next(w for w, title, pid in x11_windows.windows_with_pids() if title == TITLE and pid == cls.pid)
        except BaseException:
            cls.driver.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.delete()
        cls.driver.stop()

    def invoke(self, command, args=None):
        return self.session.execute_async(INVOKE, command, {} if args is None else args)

    def key_lines(self):
        return [line for line in self.driver.stderr_text().splitlines() if KEY_LINE in line]

    def test_page_is_served_from_the_shells_own_scheme(self):
        self.assertEqual(self.session.url(), "lantern://localhost/index.html")
        self.assertIn(TITLE, self.session.execute("return document.body.innerText"))
        self.assertEqual(self.session.execute(
            "const b = window.__LANTERN__;"
            "return [typeof b.invoke, typeof b.transformCallback, typeof b.unregisterCallback]"),
            ["function"] * 3)

    def test_window_is_900_by_800_with_its_title(self):
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (900, 800))
        self.assertIn(TITLE, x11_windows.window_titles())

    def test_the_window_carries_the_programs_icon(self):
        self.assertEqual(x11_windows.window_icon(self.window), context_window_icon())

    def test_the_process_keeps_its_programs_name_and_its_workers_say_what_they_do(self):
        name = Path(PROGRAM).name[:15]  # the kernel's limit for a process name
        self.assertEqual(Path(f"/proc/{self.pid}/comm").read_text().rstrip("\n"), name)
        self.assertIn(str(self.pid), subprocess.run(["pgrep", "-x", name], capture_output=True, text=True).stdout.split())
        threads = []
        for task in Path(f"/proc/{self.pid}/task").iterdir():
            try:
                threads.append(((task / "comm").read_text().rstrip("\n")))
            except OSError:
                pass  # a thread that ended meanwhile
        self.assertNotIn("main", threads)
        self.assertTrue(any(thread.startswith("task-worker-") for thread in threads), threads)

    def test_version_query(self):
        self.assertEqual(self.invoke("plugin:app|version"), {"ok": True, "value": "1.2.0"})

    def test_conversion_answers_its_result_after_progress_events_in_order(self):
        with tempfile.TemporaryDirectory() as temp:
            root = Path(temp)
            make_fixture("rgb8", root / "in" / "a.heic")
            make_fixture("rgb8", root / "in" / "sub" / "b.HEIF")
            make_fixture("rgb8", root / "in" / "sub" / "deeper" / "c.heif")
            make_fixture("truncated", root / "in" / "broken.heic")
            (root / "in" / "notes.txt").write_text("not an image")
            options = {"input_folder": str(root / "in"), "output_folder": str(root / "out"),
                       "quality": 90, "overwrite_mode": "Skip"}

            run = self.session.execute_async(CONVERT_WITH_EVENTS, options)
            self.assertNotIn("failed", run)
            answer = run["answer"]
            self.assertTrue(answer["ok"], answer)
            result = answer["value"]
            self.assertEqual(run["keys"], ["success", "total_files", "converted", "skipped", "errors"])
            self.assertEqual((result["success"], result["total_files"], result["converted"], result["skipped"]),
                             (False, 4, 3, 0))
            self.assertEqual(len(result["errors"]), 1)
            self.assertTrue(result["errors"][0].startswith("broken.heic: "), result["errors"])
            for name in ("a.jpg", "sub/b.jpg", "sub/deeper/c.jpg"):
                self.assertTrue((root / "out" / name).is_file(), name)

            events = run["events"]
            self.assertEqual([e["payload"]["completed"] for e in events], [0, 1, 2, 3])
            self.assertTrue(all(e["payload"]["total"] == 4 for e in events))
            self.assertTrue(all(e["event"] == "conversion-progress" and e["id"] == run["listener"] for e in events))
            self.assertEqual(sorted(e["payload"]["current_file"] for e in events),
                             ["a.heic", "b.HEIF", "broken.heic", "c.heif"])

            # The same batch again skips what exists, and the listener removed above hears nothing more.
            again = self.session.execute_async("""
                const [options, done] = arguments;
                let heard = 0;
                const id = window.__LANTERN__.transformCallback(() => heard++);
                window.__LANTERN__.invoke('convert_heic_to_jpg', {options})
                  .then(value => done({value, heard}), error => done({error}));
                """, options)
            self.assertEqual(again["value"]["skipped"], 3)
            self.assertEqual(again["heard"], 0)

    def test_listeners_get_each_payload_as_it_was_emitted(self):
        # One event's payloads in a row: a list that grows (sent as what it gained), then changes, shrinks
        # and nests, payloads that are not objects, and a member called __proto__.
        payloads = [json.dumps(p, ensure_ascii=False) for p in [
            {"errors": [], "n": 0},
            {"errors": ['a.heic: "bad", [1]'], "n": 1},
            {"errors": ['a.heic: "bad", [1]', "b.heic: 失敗"], "n": 2},
            {"errors": ['a.heic: "bad", [1]', "b.heic: 失敗"], "n": 3, "extra": {"k": [1], "o": {"deep": [{}]}}},
            {"errors": ["b.heic: 失敗"], "n": 4},
            {"errors": ["b.heic: 失敗", None, True, 5], "n": 5},
            {"errors": [["nested"]], "n": 6},
            [1, 2], [{"a": [1]}, [2]], "text", None,
            {"errors": ["x"], "n": 7},
            {"errors": ["x", "y"], "n": 8},
        ]] + ['{"__proto__":[1]}', '{"__proto__":[1,2]}', '{"o":{"__proto__":{"p":[1]}}}']
        # Two listeners of the event, each changing all it was given, at every depth: neither the other
        # listener nor any later payload may show it.
        run = self.session.execute_async("""
            const [payloads, done] = arguments;
            const bridge = window.__LANTERN__;
            const isObject = v => v !== null && typeof v === 'object';
            const scribble = top => {
              for (const pending = [top]; pending.length > 0;) {
                const v = pending.pop();
                for (const name of Object.keys(v)) if (isObject(v[name])) pending.push(v[name]);
                if (Array.isArray(v)) { v.push('changed by a listener'); v[0] = 'changed'; }
                else { Object.defineProperty(v, 'added', {value: 1, enumerable: true}); delete v.n; }
              }
            };
            const seen = [[], []];
            const given = [];
            const handlers = seen.map(list => bridge.transformCallback(message => {
              const p = message.payload;
              given.push(p);
              list.push({text: JSON.stringify(p), ownProto: isObject(p) && Object.hasOwn(p, '__proto__'),
                         plain: !isObject(p) || Array.isArray(p) || Object.getPrototypeOf(p) === Object.prototype});
              if (isObject(p)) scribble(p);
            }));
            const arrived = () => new Promise(resolve => {
              const deadline = Date.now() + 20000;
              const check = () => seen[1].length >= payloads.length || Date.now() > deadline
                ? resolve() : setTimeout(check, 10);
              check();
            });
            const listen = handler => bridge.invoke('plugin:event|listen',
                                                    {event: 'wire-check', target: {kind: 'Any'}, handler});
            Promise.all(handlers.map(listen))
              .then(async listeners => {
                for (const text of payloads) {
                  await bridge.invoke('plugin:event|emit', {event: 'wire-check', payload: JSON.parse(text)});
                }
                await arrived();
                for (const eventId of listeners) {
                  await bridge.invoke('plugin:event|unlisten', {event: 'wire-check', eventId});
                }
                // Objects and arrays go to one listener each.
                let shared = 0;
                for (let i = 0; i + 1 < given.length; i += 2) if (isObject(given[i]) && given[i] === given[i + 1]) shared++;
                done({seen, shared});
              })
              .catch(error => done({failed: String(error)}));
            """, payloads)
        self.assertNotIn("failed", run)
        # The shell writes members in name order; the page must see exactly that text, order included.
        expected = [json.dumps(json.loads(t), sort_keys=True, ensure_ascii=False) for t in payloads]
        for listener, seen in enumerate(run["seen"]):
            with self.subTest(listener=listener):
                self.assertEqual([json.dumps(json.loads(e["text"]), ensure_ascii=False) for e in seen], expected)
                self.assertEqual([e["ownProto"] for e in seen][-3:], [True, True, False])
                self.assertTrue(all(e["plain"] for e in seen), seen)
        self.assertEqual(run["shared"], 0)

    def test_a_listener_that_throws_is_reported_and_the_others_still_hear_every_payload(self):
        # A list that grows, so that each payload after the first can go as what it gained.
        payloads = [{"errors": [f"{i}.heic: bad" for i in range(n)], "n": n} for n in range(6)]
        run = self.session.execute_async("""
            const [payloads, done] = arguments;
            const bridge = window.__LANTERN__;
            const reported = [];
            const onError = e => { reported.push(e.error instanceof Error ? e.error.message : String(e.error)); };
            window.addEventListener('error', onError);
            const heard = [];
            const thrower = bridge.transformCallback(message => { throw new Error('thrown at ' + message.payload.n); });
            const hearer = bridge.transformCallback(message => heard.push(message.payload));
            const listen = handler => bridge.invoke('plugin:event|listen',
                                                    {event: 'throw-check', target: {kind: 'Any'}, handler});
            const arrived = () => new Promise(resolve => {
              const deadline = Date.now() + 10000;
              const check = () => heard.length >= payloads.length || Date.now() > deadline
                ? resolve() : setTimeout(check, 10);
              check();
            });
            (async () => {
              const listeners = [await listen(thrower), await listen(hearer)];
              for (const payload of payloads) await bridge.invoke('plugin:event|emit', {event: 'throw-check', payload});
              await arrived();
              for (const eventId of listeners) await bridge.invoke('plugin:event|unlisten', {event: 'throw-check', eventId});
              window.removeEventListener('error', onError);
              done({heard, reported});
            })().catch(error => done({failed: String(error)}));
            """, payloads)
        self.assertNotIn("failed", run)
        self.assertEqual(run["heard"], payloads)
        self.assertEqual(run["reported"], [f"thrown at {n}" for n in range(6)])

    def test_the_event_function_gives_each_listener_its_own_payload_and_reads_past_throws(self):
        # Called as the shell calls it, with wire texts the page's own calls cannot make: -0, nesting a
        # million deep, members whose names JavaScript orders itself. It answers whether the payload was read.
        run = self.session.execute_async("""
            const done = arguments[0];
            const bridge = window.__LANTERN__;
            const given = [[], []];
            const onError = e => e.preventDefault();
            window.addEventListener('error', onError);
            const first = bridge.transformCallback(m => { given[0].push(m.payload); throw new Error('first'); });
            const second = bridge.transformCallback(m => given[1].push(m.payload));
            const listeners = [[first, 1], [second, 2]];
            const depth = 1000000;
            const wires = [
              '{"seq":9000001,"payload":{"z":-0,"b":{"__proto__":{"x":[1]},"2":[-0],"1":{}},"a":[[1],{"k":[]}]}}',
              '{"seq":9000002,"payload":{"deep":' + '['.repeat(depth) + '-0' + ']'.repeat(depth) + '}}',
              '{"seq":9000003,"base":1,"members":[["a",1,[2]]]}',
            ];
            const read = wires.map(wire => bridge.__events(listeners, 'direct-check', wire));
            window.removeEventListener('error', onError);
            bridge.unregisterCallback(first);
            bridge.unregisterCallback(second);
            const [a, b] = given;
            // Walks both payloads together: no object or array may be the other listener's.
            const sharing = (x, y) => {
              let levels = 0;
              for (const pending = [[x, y]]; pending.length > 0;) {
                const [u, v] = pending.pop();
                if (u === null || typeof u !== 'object') continue;
                if (u === v) return 'shared';
                levels++;
                for (const name of Object.keys(u)) pending.push([u[name], v[name]]);
              }
              return levels;
            };
            let innermost = [a[1].deep, b[1].deep];
            for (let i = 1; i < depth; i++) innermost = innermost.map(v => v[0]);
            done({read, counts: [a.length, b.length],
                  texts: [a[0], b[0]].map(p => JSON.stringify(p)), keys: [a[0], b[0]].map(p => Object.keys(p.b)),
                  negativeZero: [a[0].z, b[0].z, a[0].b[2][0], b[0].b[2][0], innermost[0][0], innermost[1][0]]
                    .map(v => Object.is(v, -0)),
                  ownProto: [a[0], b[0]].map(p => Object.hasOwn(p.b, '__proto__') && Object.getPrototypeOf(p.b) === Object.prototype),
                  sharing: [sharing(a[0], b[0]), sharing(a[1], b[1])]});
            """)
        self.assertEqual(run["read"], [True, True, False])
        self.assertEqual(run["counts"], [2, 2])
        self.assertEqual(run["texts"], ['{"z":0,"b":{"1":{},"2":[0],"__proto__":{"x":[1]}},"a":[[1],{"k":[]}]}'] * 2)
        self.assertEqual(run["keys"], [["1", "2", "__proto__"]] * 2)
        self.assertEqual(run["negativeZero"], [True] * 6)
        self.assertEqual(run["ownProto"], [True, True])
        self.assertEqual(run["sharing"], [10, 1000001])

    def test_folder_picker_is_a_native_dialog_and_cancelling_answers_null(self):
        before = {window for window, _ in x11_windows.windows()}
        self.session.execute("""
            window.__picked = undefined;
            window.__LANTERN__.invoke('plugin:dialog|open',
                                      {options: {directory: true, multiple: false, title: '入力フォルダを選択'}})
              .then(value => { window.__picked = {value}; }, error => { window.__picked = {error}; });
            """)
        dialog = wait_until(lambda: next((w for w, title in x11_windows.windows()
                                          if title == "入力フォルダを選択" and w not in before), None), 20)
        self.assertIsNotNone(dialog, "no chooser window appeared")
        self.assertEqual(x11_windows.window_icon(dialog), context_window_icon())
        # The page stays responsive while the chooser is open.
        self.assertEqual(self.invoke("plugin:app|version")["value"], "1.2.0")
        x11_windows.close_window(dialog)
        self.assertEqual(self.session.wait_for("return window.__picked"), {"value": None})

    def test_the_page_is_answered_while_a_batch_runs(self):
        files = 200
        with tempfile.TemporaryDirectory() as temp:
            root = Path(temp)
            make_fixture("rgb8", root / "in" / "0000.heic")
            for i in range(1, files):
                shutil.copyfile(root / "in" / "0000.heic", root / "in" / f"{i:04d}.heic")
            options = {"input_folder": str(root / "in"), "output_folder": str(root / "out"),
                       "quality": 90, "overwrite_mode": "Overwrite"}
            run = self.session.execute_async("""
                const [options, done] = arguments;
                const bridge = window.__LANTERN__;
                const order = [];
                const batch = bridge.invoke('convert_heic_to_jpg', {options}).then(result => {
                  order.push('batch');
                  return result;
                });
                // Asked after the batch started: answered before it ends, a refusal and a decline alike.
                const others = [bridge.invoke('plugin:app|version'), bridge.invoke('convert_heic_to_jpgx'),
                                bridge.invoke('plugin:opener|open_path')].map(p => p.then(v => ({ok: true, v}),
                                                                                      v => ({ok: false, v})));
                Promise.all(others).then(answers => { order.push('others'); return answers; })
                  .then(answers => batch.then(result => done({order, answers, result})));
                """, options)
            self.assertEqual(run["order"], ["others", "batch"])
            self.assertEqual(run["answers"], [
                {"ok": True, "v": "1.2.0"},
                {"ok": False, "v": "Command convert_heic_to_jpgx not allowed by ACL"},
                {"ok": False, "v": "Command plugin:opener|open_path not allowed by ACL"}])
            self.assertEqual((run["result"]["total_files"], run["result"]["converted"]), (files, files))

    def test_malformed_arguments_answer_the_argument_error(self):
        good = {"input_folder": "/nonexistent", "output_folder": "/tmp/unused", "quality": 90, "overwrite_mode": "Skip"}
        prefix = "invalid args `options` for command `convert_heic_to_jpg`: "
        cases = [
            ({}, "command convert_heic_to_jpg missing required key options"),
            ({"options": dict(good, quality=300)}, "invalid value: integer `300`, expected u8"),
            ({"options": dict(good, overwrite_mode="skip")},
             "unknown variant `skip`, expected one of `Skip`, `NewName`, `Overwrite`"),
        ]
        for args, message in cases:
            with self.subTest(message=message):
                self.assertEqual(self.invoke("convert_heic_to_jpg", args), {"ok": False, "value": prefix + message})
        self.assertEqual(self.invoke("convert_heic_to_jpg", {"options": good}),
                         {"ok": False, "value": "入力フォルダが存在しません"})

    def test_refused_calls_echo_any_command_text_without_running_it(self):
        for command in ["convert_heic_to_jpG", "convert_heic_to_jp", "plugin:dialog|open ",
                        'x"</script><script>window.__pwned=1</script>\u2028\u2029\\\');window.__pwned=2;//<!--']:
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command),
                                 {"ok": False, "value": "Command " + command + " not allowed by ACL"})
        self.assertEqual(self.session.execute("return typeof window.__pwned"), "undefined")

    def test_messages_without_the_runs_key_get_no_answer(self):
        before = len(self.key_lines())
        run = self.session.execute_async("""
            const done = arguments[0];
            const bridge = window.__LANTERN__;
            const heard = [];
            const ok = bridge.transformCallback(v => heard.push(['ok', v]));
            const error = bridge.transformCallback(v => heard.push(['error', v]));
            const channel = window.webkit.messageHandlers.lantern;
            const call = {cmd: 'plugin:app|version', callback: ok, error, payload: {}};
            channel.postMessage(JSON.stringify(Object.assign({key: '0'.repeat(64)}, call)));
            channel.postMessage(JSON.stringify(call));
            channel.postMessage(JSON.stringify(Object.assign({key: 'a'}, call)));
            // A number past the double range, which makes the shell read the text a second time, does not
            // change that.
            const past = '"cmd":"plugin:app|version","callback":' + ok + ',"error":' + error + ',"payload":{"n":1e400}';
            channel.postMessage('{' + past + '}');
            channel.postMessage('{' + past + ',"key":"' + '0'.repeat(64) + '"}');
            // Calls are handled in order: once this one is answered, the five above have been dropped.
            bridge.invoke('plugin:app|version').then(version => setTimeout(() => done({heard, version}), 300));
            """)
        self.assertEqual(run, {"heard": [], "version": "1.2.0"})
        self.assertEqual(len(self.key_lines()), before + 5)

        # A frame other than the top one has no bridge and so no key: its message is dropped too.
        self.session.execute("""
            const frame = document.createElement('iframe');
            frame.src = 'data:text/html,<script>window.webkit.messageHandlers.lantern.postMessage(' +
              'JSON.stringify({cmd: "plugin:app|version", callback: 1, error: 2, payload: {}}))</script>';
            document.body.appendChild(frame);
            """)
        deadline = time.monotonic() + 10
        while len(self.key_lines()) < before + 6 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(self.key_lines()), before + 6)
        self.assertIsNone(re.search(r"[0-9a-fA-F]{32}", self.driver.stderr_text()))

    def test_a_keyed_call_holding_a_number_past_the_double_range_is_answered(self):
        # Sent through the message handler itself, since the bridge's JSON.stringify never writes such a number;
        # the run's key is taken from the bridge's own call as it is written out.
        run = self.session.execute_async("""
            const [cases, done] = arguments;
            const bridge = window.__LANTERN__;
            const stringify = JSON.stringify;
            let key;
            JSON.stringify = function (value, ...rest) {
              if (value !== null && typeof value === 'object' && typeof value.key === 'string') key = value.key;
              return stringify.call(this, value, ...rest);
            };
            const version = bridge.invoke('plugin:app|version');
            JSON.stringify = stringify;
            const channel = window.webkit.messageHandlers.lantern;
            const send = (cmd, args) => new Promise(resolve => {
              const ok = bridge.transformCallback(value => resolve({ok: true, value}), true);
              const error = bridge.transformCallback(value => resolve({ok: false, value}), true);
              channel.postMessage('{"cmd":' + stringify(cmd) + ',"callback":' + ok + ',"error":' + error +
                                  ',"payload":' + args + ',"key":' + stringify(key) + '}');
            });
            version.then(() => Promise.all(cases.map(([cmd, args]) => send(cmd, args)))).then(done);
            """, [[cmd, args] for cmd, args, _ in self.OUT_OF_RANGE_CASES])
        self.assertEqual(run, [answer for _, _, answer in self.OUT_OF_RANGE_CASES])

    # Command, argument text as sent, answer.
    OUT_OF_RANGE_CASES = [
        ("plugin:event|emit", '{"event":"range-check","payload":1e400}', {"ok": False, "value": OUT_OF_RANGE}),
        ("plugin:event|emit", '{"event":"range-check","payload":[-1e400]}', {"ok": False, "value": OUT_OF_RANGE}),
        ("convert_heic_to_jpg",
         '{"options":{"input_folder":"/nonexistent","output_folder":"/tmp/unused","quality":1e309,"overwrite_mode":"Skip"}}',
         {"ok": False, "value": OUT_OF_RANGE}),
        ("plugin:app|version", '{"n":' + "9" * 400 + '}', {"ok": False, "value": OUT_OF_RANGE}),
        # The access check still comes first.
        ("plugin:window|set_title", '{"title":1e400}',
         {"ok": False, "value": "Command plugin:window|set_title not allowed by ACL"}),
        # What reads as a double, however close to the edge or to zero, is no error.
        ("plugin:event|emit", '{"event":"range-check","payload":[1.7976931348623157e308,-1e-400,' + "9" * 300 + ']}',
         {"ok": True, "value": None}),
    ]


class HistoryTest(unittest.TestCase):
    """A program of its own, since the page leaves and comes back."""

    def setUp(self):
        self.driver = webdriver.Driver()
        self.addCleanup(self.driver.stop)
        self.session = self.driver.new_session(PROGRAM)
        self.addCleanup(self.session.delete)
        self.session.set_script_timeout(60000)

    def page_ready(self, url):
        self.session.wait_for("return location.href === arguments[0] && document.readyState === 'complete' && "
                              "!!window.__LANTERN__ && !!document.querySelector('.convert-button')", url)

    def test_a_page_brought_back_from_history_hears_events(self):
        self.page_ready(PAGE)
        self.session.navigate(PAGE + "?elsewhere")
        self.page_ready(PAGE + "?elsewhere")
        # Left to a task of its own, so that this script has answered before the page starts to unload.
        self.session.execute("setTimeout(() => history.back(), 0)")
        self.page_ready(PAGE)
        # The page's own progress listener: emitted until it shows, since the page subscribes as it starts.
        shown = self.session.execute_async("""
            const done = arguments[0];
            const deadline = Date.now() + 15000;
            const progress = {total: 4, completed: 1, current_file: 'back.heic', errors: []};
            const attempt = () => {
              const info = document.querySelector('.progress-info');
              if (info || Date.now() > deadline) return done(info && Array.from(info.querySelectorAll('p'), p => p.textContent));
              window.__LANTERN__.invoke('plugin:event|emit', {event: 'conversion-progress', payload: progress})
                .then(() => setTimeout(attempt, 100), error => done('emit failed: ' + error));
            };
            attempt();
            """)
        self.assertEqual(shown, ["進行状況: 1 / 4", "現在のファイル: back.heic"])


class QuitTest(unittest.TestCase):
    def test_closing_the_window_ends_the_program_with_0(self):
        env = dict(os.environ)
        env.pop("WEBKIT_INSPECTOR_SERVER", None)
        process = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            window = wait_until(lambda: next((w for w, title, pid in x11_windows.windows_with_pids()
                                              if title == TITLE and pid == process.pid), None), 30)
            if window is None:
                process.kill()
                self.fail(f"the window did not open: {process.stderr.read().decode(errors='replace')}")
            x11_windows.close_window(window)
            self.assertEqual(process.wait(30), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stderr.close()

    def test_quitting_during_a_batch_does_not_wait_for_it(self):
        files = 3000
        with tempfile.TemporaryDirectory() as temp:
            root = Path(temp)
            make_fixture("rgb8", root / "one.heic")
            for i in range(files):
                folder = root / "in" / f"{i // 100:02d}"
                folder.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(root / "one.heic", folder / f"{i:04d}.heic")
            driver = webdriver.Driver()
            try:
                session = driver.new_session(PROGRAM)
                session.wait_for("return document.readyState === 'complete' && !!window.__LANTERN__")
                program = children_running(driver.process.pid, PROGRAM)
                self.assertEqual(len(program), 1)
                options = {"input_folder": str(root / "in"), "output_folder": str(root / "out"),
                           "quality": 90, "overwrite_mode": "Skip"}
                session.execute("window.__LANTERN__.invoke('convert_heic_to_jpg', {options: arguments[0]})", options)
                self.assertTrue(wait_until(lambda: (root / "out").exists(), 20), "the batch did not start")
                session.delete()  # closes the window
                self.assertTrue(wait_until(lambda: has_ended(program[0]), 10), "the program did not end")
                written = list((root / "out").rglob("*.jpg"))
                self.assertLess(len(written), files)
                # Nothing half written: every output is a whole JPEG, and no temporary file is left.
                for path in written:
                    self.assertTrue(path.read_bytes().endswith(b"\xff\xd9"), path)
                self.assertEqual([p.name for p in (root / "out").rglob(".*")], [])
            finally:
                driver.stop()


class FailingContextTest(unittest.TestCase):
    def test_a_shell_that_cannot_be_built_ends_with_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WEBKIT_INSPECTOR_SERVER")}
        run = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 101)
        self.assertIn("error while running application: ", run.stderr)

    def test_a_context_builder_that_stops_ends_with_101_before_any_window(self):
        titles_before = x11_windows.window_titles()
        run = subprocess.run([FAILING_CONTEXT], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 101)
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 2, run.stderr)
        self.assertIn("the context builder stops here", lines[0])
        self.assertIn("the generated application context failed during its creation", lines[1])
        self.assertEqual(x11_windows.window_titles(), titles_before)


if __name__ == "__main__":
    unittest.main()
