#!/usr/bin/env python3
"""Tests of the shortest-item run's count search (shortest.CountSearch), of
how it reads a refusal: the count it names and the item it names, and of how
bench/growth/run stops on a terminating signal."""
import itertools
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shortest  # noqa: E402

CAP_ITEMS = 4_345_830


def drive(command, own=0, nbytes=1000, cap=CAP_ITEMS):
    """Runs the search against `command` (a count -> (admitted, bound named,
    whether named for this list) function) from the count that fills the
    cap, as measure_shape does; the last count run (the one measured), the
    search, and the counts run."""
    search = shortest.CountSearch(own)
    made, runs = cap, []
    while True:
        admitted, bound, of_list = command(made)
        runs.append(made)
        following = search.next(made, admitted, nbytes, bound, of_list)
        if following is None:
            return made, search, runs
        made = following


def bounded(limit, named=None, budget=None, of_list=True):
    """A command that admits at most `limit` items of the list, naming
    `named` in its refusal past it (for this list, or for another that grows
    with it); past `budget` (a bound the list shares with the document's
    other items) it refuses without a count."""
    def command(count):
        if count > limit:
            return False, named, of_list and named is not None
        if budget is not None and count > budget:
            return False, None, False
        return True, None, False
    return command


class CountSearchTest(unittest.TestCase):
    def test_reaches_the_largest_count_admitted(self):
        cases = [
            # (what, command, own items, input bytes, count expected, most runs)
            ("bound named, less the case's own items", bounded(262143, named=262144), 1, 1000, 262143, 3),
            ("a budget shared with other lists below the bound", bounded(262143, 262144, budget=262108), 1, 1000,
             262108, 20),
            ("another list's bound, two of its items for each", bounded(2047, named=4096, of_list=False), 1, 1000,
             2047, 40),
            ("no count named", bounded(4096), 0, 1000, 4096, 40),
            ("one item admitted", bounded(1), 0, 1000, 1, 40),
            ("the cap admitted", bounded(CAP_ITEMS), 0, 1000, CAP_ITEMS, 1),
        ]
        for what, command, own, nbytes, expected, most in cases:
            with self.subTest(what):
                made, search, runs = drive(command, own, nbytes)
                self.assertEqual(made, expected)
                self.assertEqual(search.admitted, expected)
                self.assertLessEqual(len(runs), most)

    def test_a_large_input_stops_within_a_thousandth(self):
        made, search, runs = drive(bounded(1_000_003), nbytes=shortest.SMALL_INPUT * 4)
        self.assertTrue(bounded(1_000_003)(made)[0], "the count measured is admitted")
        self.assertLessEqual(1_000_003 - made, 1_000_003 // 1024)
        self.assertLessEqual(len(runs), 20)

    def test_refused_at_every_count_gives_up_at_one_item(self):
        for what, named in (("no count named", None), ("a count named", 16)):
            with self.subTest(what):
                made, search, runs = drive(lambda count, named=named: (False, named, named is not None))
                self.assertIsNone(search.admitted)
                self.assertEqual(made, 1)
                self.assertLess(len(runs), shortest.CountSearch.MAX_RUNS)


# The first counter words, as a list of texts generates them.
WORDS = list(itertools.islice(shortest._counter(shortest.LOWER, shortest.ALNUM), 300_000))


class FakeList:
    """A generated list of counter words beside the case's one item, made at
    max_items (None: the count that fills the cap), with the texts in
    `excluded` left out, as ShortestShape makes one."""

    path = ["scenarios", 0, "expectedObservations"]

    def __init__(self):
        self.doc = {"scenarios": [{"expectedObservations": ["case"]}]}
        self.max_items, self.items_run, self.excluded = None, None, set()

    def items(self):
        n = CAP_ITEMS if self.max_items is None else self.max_items
        if n > len(WORDS):
            return None, n  # past the words listed: only its count is read
        made = [w for w in WORDS if w not in self.excluded][:n]
        return ["case"] + made, len(made)

    def generated_at(self, index):
        items, _ = self.items()
        return items[index] if items and 0 < index < len(items) else None

    def generated_last(self, count):
        return ([w for w in WORDS if w not in self.excluded][count - 1],)


def transition(limit=262144, others=36, named_at=None, count_named=None):
    """A command like the source transition: at most `limit` items in the
    list, and in all the document's lists (the list's own and `others`); a
    placeholder word refused where it stands (named_at: the place a
    refusal names, else its index in the list); with count_named, the item
    past that count refused by its index (a bound that names a place)."""
    def run(make):
        items, n = make.items()
        total = n + 1
        if total > limit:
            return "requirement source transition input.scenarios[0].expectedObservations must contain at most %d " \
                   "items" % limit
        if total + others > limit:
            return "collection_item_budget_exceeded: /draft"
        if count_named is not None and n > count_named:
            return "expectedObservations[%d] is past the list's bound" % (count_named + 1)
        if "tbd" in items:
            return "placeholder_text: %s" % (named_at or "/scenarios/0/expectedObservations/%d" % items.index("tbd"))
        return None
    return run


def search(command):
    make = FakeList()

    def run_cap():
        message = command(make)
        make.items_run = make.items()[1]
        bounds = [int(b) for pattern in (shortest.BOUND, shortest.NAMED_LIMIT) for b in pattern.findall(message or "")]
        return Input(make.items_run * 7), None, message is None, min(bounds) if bounds else None, message
    _, _, note = shortest._largest_admitted(make, run_cap)
    return make, note


class Input:
    def __init__(self, nbytes):
        self.nbytes = nbytes


class LeftOutTest(unittest.TestCase):
    def test_a_word_refused_for_its_content_is_left_out(self):
        cases = [
            ("named at its place in the list", transition()),
            ("named at another list that holds it", transition(named_at="/scenarios/0/actionSequence/0")),
        ]
        for what, command in cases:
            with self.subTest(what):
                make, note = search(command)
                self.assertEqual(make.items_run, 262144 - 36 - 1)
                self.assertEqual(make.bounded_at, 262144 - 36 - 1)
                self.assertEqual(make.excluded, {"tbd"})
                self.assertIn("left out for their text: 'tbd'", note)
                self.assertIn("refused at %d items: collection_item_budget_exceeded" % (262144 - 36), note)

    def test_a_refusal_of_a_place_past_a_bound_leaves_nothing_out(self):
        make, note = search(transition(count_named=1000))
        self.assertEqual(make.items_run, 1000)
        self.assertEqual(make.excluded, set())
        self.assertNotIn("left out", note)


def scenarios_child(examples=3):
    """A nested list's row as its count search leaves it: a source's first
    scenario's examples (records keyed by exampleId) stopped by their own
    bound at `examples` generated items."""
    doc = {"scenarios": [{"scenarioId": "s1", "requirementIds": ["r1"], "examples": [{"exampleId": "e1"}],
                          "fields": {"claimLevel": "x"}}],
           "groups": [{"groupId": "g1"}]}
    child = shortest.ShortestShape(None, None, doc, ("scenarios", 0, "examples"))
    child.chosen = shortest._made_candidates(doc["scenarios"][0]["examples"])[0]
    child.max_items = child.bounded_at = child.items_run = examples
    return child


class MultipliedParentTest(unittest.TestCase):
    def test_which_rows_fill_their_parent(self):
        child = scenarios_child()
        top = shortest.ShortestShape(None, None, {"ids": ["a"]}, ("ids",))
        top.chosen, top.bounded_at = child.chosen, 15
        at_cap = scenarios_child()
        at_cap.bounded_at = None
        cases = [
            ("a nested list stopped by its bound", child, 3000, True),
            ("its input at the threshold", child, shortest.MULTIPLY_BELOW, False),
            ("admitted at the cap or at no count", at_cap, 3000, False),
            ("a top-level list: no parent to fill", top, 3000, False),
        ]
        for what, make, nbytes, expected in cases:
            with self.subTest(what):
                self.assertEqual(shortest.multiplied(make, nbytes) is not None, expected)
                self.assertIsNone(shortest.unfilled_parent(make, nbytes))

    def test_a_derived_nested_item_says_why_its_parent_is_not_filled(self):
        class Derived(shortest._Candidate):
            def document(self, shape, count=None, fill=None):
                raise AssertionError("not made")
        child = scenarios_child()
        child.chosen = Derived("a group with its profile", {"groupId": "g"})
        self.assertIsNone(shortest.multiplied(child, 3000))
        self.assertEqual(shortest.unfilled_parent(child, 3000),
                         "scenarios not filled: the items are derived or composed with the records that name them")

    def test_the_parent_path_and_the_member_that_holds_the_child(self):
        cases = [
            (("scenarios", 0, "examples"), (("scenarios",), "examples")),
            (("source", "profiles", 0, "fields", "refs"), (("source", "profiles"), "fields")),
            ((0, "paths"), ((), "paths")),
            (("ids",), None),
        ]
        for path, expected in cases:
            with self.subTest(path):
                self.assertEqual(shortest.parent_of(path), expected)

    def test_copies_hold_the_filled_child_each_with_a_key_of_its_own(self):
        parent = shortest.MultipliedShape(scenarios_child())
        first = parent.doc["scenarios"][0]
        self.assertEqual([e["exampleId"] for e in first["examples"]], ["a", "b", "c", "e1"])
        lean, whole = shortest.copy_candidates(parent.doc["scenarios"], "examples")[:2]
        for candidate, requirements in ((lean, []), (whole, ["r1"])):
            with self.subTest(candidate.label):
                doc, made = parent._document(candidate, count=4)
                scenarios = doc["scenarios"]
                self.assertEqual(made, 4)
                self.assertEqual([s["scenarioId"] for s in scenarios], sorted(s["scenarioId"] for s in scenarios))
                self.assertEqual(len({s["scenarioId"] for s in scenarios}), 5)
                copies = [s for s in scenarios if s["scenarioId"] != "s1"]
                self.assertTrue(all(s["examples"] == first["examples"] for s in copies))
                self.assertTrue(all(s["requirementIds"] == requirements for s in copies))
                self.assertTrue(all(s["fields"] == first["fields"] for s in copies))
                self.assertEqual(doc["groups"], [{"groupId": "g1"}])

    def test_copies_with_nested_items_of_their_own_share_none(self):
        child = scenarios_child()
        parent = shortest.MultipliedShape(child)
        own = shortest.copy_candidates(parent.doc["scenarios"], "examples", child, ("examples",))[-1]
        doc, made = parent._document(own, count=3)
        ids = [[e["exampleId"] for e in s["examples"]] for s in doc["scenarios"]]
        copies = [[e["exampleId"] for e in s["examples"]] for s in doc["scenarios"] if s["scenarioId"] != "s1"]
        self.assertEqual(made, 3)
        self.assertTrue(all(len(i) == 3 and i == sorted(i) for i in copies), ids)
        flat = [i for each in ids for i in each]
        self.assertEqual(len(flat), len(set(flat)), "every nested id is unique across the copies")

    def test_the_row_counts_parent_items_times_child_items(self):
        parent = shortest.MultipliedShape(scenarios_child(254))
        parent.chosen = shortest.copy_candidates(parent.doc["scenarios"], "examples")[0]
        parent.items_run = parent.bounded_at = 255
        note = shortest.multiplied_note(
            "refused at the cap (707904 items): collection_limit_exceeded: /scenarios/0/examples; run at 254 items",
            parent, "refused at the cap (2837 items): collection_item_budget_exceeded: /draft; refused at 256 items: "
            "example_budget_exceeded; run at 255 items")
        self.assertEqual(note, "refused at the cap (707904 items): collection_limit_exceeded: /scenarios/0/examples; "
                         "scenarios filled with %s; refused at the cap (2838 \u00d7 254 items): "
                         "collection_item_budget_exceeded: /draft; refused at 257 \u00d7 254 items: "
                         "example_budget_exceeded; run at 256 \u00d7 254 items" % parent.chosen.label)
        self.assertEqual(shortest._list_count(parent), "256 \u00d7 254")


class BoundedNamingTest(unittest.TestCase):
    def test_a_row_below_its_runs_spread_prints_no_figure(self):
        spread = 300 << 10
        cases = [
            # (input bytes, runs' spread, the list's count, text or None)
            (1500, spread, 16, "bounded at 16 items: the input stays under 2 KB, below the runs' spread of 300 KB"),
            (75_000, 1420 << 10, "32 \u00d7 14", "bounded at 32 \u00d7 14 items: the input stays under 74 KB, "
             "below the runs' spread of 1420 KB"),
            (2000, spread, None, "too small to measure: the input stays under 2 KB, below the runs' spread of 300 KB"),
            (spread, spread, 16, None),
            (3_000_000, spread, 65024, None),
            # 1 MiB or more always prints its figure, whatever the spread.
            ((1 << 20) - 1, 2 << 20, 16, "bounded at 16 items: the input stays under 1024 KB, "
             "below the runs' spread of 2048 KB"),
            (1 << 20, 2 << 20, 16, None),
            (1500, None, 16, None),
        ]
        for nbytes, runs_spread, count, expected in cases:
            with self.subTest(nbytes=nbytes, count=count):
                self.assertEqual(shortest.bounded_note(nbytes, runs_spread, count), expected)

    def test_only_the_tiny_runs_spread_names_a_row_bounded(self):
        # Per binary (growth, tiny spread, cap spread); a loaded machine
        # widens the cap runs' spread, which must not make a row bounded.
        cases = [
            ([(50_000, 200 << 10, 3 << 20), (40_000, 300 << 10, 4 << 20)], 300 << 10),
            ([(50_000, 200 << 10, 3 << 20), None], 200 << 10),
            ([(50_000, 200 << 10, None)], 200 << 10),
            ([None, None], None),
        ]
        for growth, expected in cases:
            with self.subTest(growth=growth):
                self.assertEqual(shortest.tiny_spread(growth), expected)
        self.assertIsNone(shortest.bounded_note(75_000, shortest.tiny_spread([(50_000, 40 << 10, 3 << 20)]), 16))


class RefusalTest(unittest.TestCase):
    def test_the_count_a_refusal_names(self):
        cases = [
            ("proof obligation algebra edges exceed the 16384-edge limit", ["16384"]),
            ("receipt trust-class trustClasses exceeds the 4096-item limit", ["4096"]),
            ("the limit is reached", []),
        ]
        for message, expected in cases:
            with self.subTest(message):
                self.assertEqual(shortest.NAMED_LIMIT.findall(message), expected)

    def test_the_item_a_refusal_names(self):
        class Make:
            path = ["next", "scenarios", 0, "expectedObservations"]
        cases = [
            ("placeholder_text: /scenarios/0/expectedObservations/122162", 122162),
            ("input.next.scenarios[0].expectedObservations[17] is not canonical", 17),
            ("input.next.scenarios[0].expectedObservations must contain at most 262144 items", None),
            ("placeholder_text: /scenarios/0/forbiddenExpectedObservations/5", None),
            ("collection_limit_exceeded: /scenarios/0/expectedObservations", None),
        ]
        for message, expected in cases:
            with self.subTest(message):
                self.assertEqual(shortest._refused_item(Make, message), expected)


RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run")


class StopTest(unittest.TestCase):
    def test_a_terminating_signal_stops_the_run_and_what_it_started(self):
        # The binary sleeps where it is run: the fixed shape runs it through
        # a launcher, the generated one directly (its candidate trial).
        cases = [
            ("fixed/changed-path-set/2.6M-paths-of-2-to-8-bytes-one-source", signal.SIGTERM),
            ("shortest/capability-map-admission/repository.primaryLanguages", signal.SIGINT),
        ]
        with tempfile.TemporaryDirectory() as folder:
            binary, pids = os.path.join(folder, "sleeper"), os.path.join(folder, "pids")
            with open(binary, "w") as f:
                f.write('#!/bin/sh\necho $$ >> "$SLEEPER_PIDS"\nexec sleep 60\n')
            os.chmod(binary, 0o755)
            for shape, signum in cases:
                with self.subTest(shape=shape, signal=signum.name):
                    open(pids, "w").close()
                    run = subprocess.Popen([sys.executable, RUN, "--shortest", shape, "--binary", binary,
                                            "--jobs", "2", "--timeout", "60"], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, env=dict(os.environ, SLEEPER_PIDS=pids))
                    try:
                        deadline = time.monotonic() + 30
                        while not os.path.getsize(pids) and time.monotonic() < deadline:
                            time.sleep(0.05)
                        self.assertTrue(os.path.getsize(pids), "the binary never ran")
                        run.send_signal(signum)
                        out, err = run.communicate(timeout=15)
                    finally:
                        if run.poll() is None:
                            run.kill()
                            run.wait()
                    self.assertEqual(run.returncode, 128 + signum)
                    self.assertEqual(err, b"")
                    # The heading only: no row, no closing line.
                    self.assertEqual(len(out.splitlines()), 3, out)
                    with open(pids) as f:
                        started = [int(pid) for pid in f.read().split()]
                    for pid in started:
                        self.assertFalse(_running(pid), "process %d outlived the run" % pid)


def _running(pid):
    """Whether a process runs (a zombie has ended), read from /proc."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main()
