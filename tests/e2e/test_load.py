"""End-to-end: two batches at once in one program, each answered with its own counts and heard as its own run."""

import os
import shutil
import tempfile
import unittest
from pathlib import Path

import webdriver
from e2e_support import make_fixture
import x11_windows

PROGRAM = os.environ["TOSUKAYA_E2E_PROGRAM"]

# One listener for both batches, both started before either answers; gives the two answers and every event.
TWO_BATCHES = """
const [first, second, done] = arguments;
const bridge = window.__LANTERN__;
const events = [];
const handler = bridge.transformCallback(message => events.push(message.payload));
const settle = p => p.then(value => ({ok: true, value}), value => ({ok: false, value}));
bridge.invoke('plugin:event|listen', {event: 'conversion-progress', target: {kind: 'Any'}, handler})
  .then(listener => Promise.all([settle(bridge.invoke('convert_heic_to_jpg', {options: first})),
                                 settle(bridge.invoke('convert_heic_to_jpg', {options: second}))])
    .then(answers => bridge.invoke('plugin:event|unlisten', {event: 'conversion-progress', eventId: listener})
      .then(() => { bridge.unregisterCallback(handler); done({answers, events}); })))
  .catch(error => done({failed: String(error)}));
"""


def setUpModule():
    x11_windows.wait_for_display()


class Tree:
    """A folder of good HEIC files and files named .heic that are not HEIF, every name marked with the tree's tag."""

    def __init__(self, root, tag, good, not_heif, truncated, samples):
        self.input = root / tag / "in"
        self.output = root / tag / "out"
        self.good = [f"{tag}-{i:03d}.heic" for i in range(good)]
        self.bad = [f"{tag}-bad-{i}.heic" for i in range(not_heif + truncated)]
        for i, name in enumerate(self.good):
            # Spread over a few folders, so the walk goes below the top one.
            target = self.input / f"d{i % 3}" / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(samples["rgb8"], target)
        for i, name in enumerate(self.bad):
            shutil.copyfile(samples["not-heif" if i < not_heif else "truncated"], self.input / name)

    @property
    def total(self):
        return len(self.good) + len(self.bad)

    def options(self):
        return {"input_folder": str(self.input), "output_folder": str(self.output),
                "quality": 80, "overwrite_mode": "Overwrite"}


class TwoBatchesTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        root = Path(temp.name)
        samples = {}
        for kind in ("rgb8", "not-heif", "truncated"):
            samples[kind] = root / f"sample-{kind}.heic"
            make_fixture(kind, samples[kind])
        self.trees = [Tree(root, "alpha", good=40, not_heif=5, truncated=1, samples=samples),
                      Tree(root, "beta", good=12, not_heif=2, truncated=1, samples=samples)]

        self.driver = webdriver.Driver()
        self.addCleanup(self.driver.stop)
        self.session = self.driver.new_session(PROGRAM)
        self.addCleanup(self.session.delete)
        self.session.set_script_timeout(60000)
        self.session.wait_for("return document.readyState === 'complete' && !!window.__LANTERN__")

    def test_each_batch_answers_and_is_heard_as_its_own_tree(self):
        run = self.session.execute_async(TWO_BATCHES, *(tree.options() for tree in self.trees))
        self.assertNotIn("failed", run)
        for tree, answer in zip(self.trees, run["answers"]):
            with self.subTest(tree=tree.input.parent.name):
                self.assertTrue(answer["ok"], answer)
                result = answer["value"]
                self.assertEqual((result["success"], result["total_files"], result["converted"], result["skipped"]),
                                 (False, tree.total, len(tree.good), 0))
                self.assertEqual(sorted(e.split(": ", 1)[0] for e in result["errors"]), sorted(tree.bad))
                self.assertEqual(sum(1 for _ in tree.output.rglob("*.jpg")), len(tree.good))

                events = [p for p in run["events"] if p["total"] == tree.total]
                self.assertEqual([p["completed"] for p in events], list(range(tree.total)))
                self.assertEqual(sorted(p["current_file"] for p in events), sorted(tree.good + tree.bad))
                # Each event carries the errors so far: a growing prefix of the batch's final list.
                for before, after in zip(events, events[1:] + [{"errors": result["errors"]}]):
                    self.assertEqual(after["errors"][:len(before["errors"])], before["errors"])
                self.assertEqual(events[0]["errors"], [])
        self.assertEqual(len(run["events"]), sum(tree.total for tree in self.trees))


if __name__ == "__main__":
    unittest.main()
