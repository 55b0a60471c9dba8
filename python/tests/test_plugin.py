"""The pytest plugin, run on an inner test file through pytester."""

import os

INNER = '''
import json
import os

import pytest


def test_fails_after_a_ring(telmux_sim):
    telmux_sim.ring("5550142", "Carla")
    assert telmux_sim.state()["users"] == []


def test_passes(telmux_sim):
    telmux_sim.user_add("Quiet")
    with open("roots", "a") as f:
        f.write(telmux_sim.root + "\\n")


@pytest.mark.telmux_sim(data="state.json")
def test_marker_options(telmux_sim):
    with open("roots", "a") as f:
        f.write(telmux_sim.root + "\\n")
    assert [u["name"] for u in telmux_sim.state()["users"]] == ["Solo"]


@pytest.mark.telmux_sim(data="missing.json")
def test_cannot_start(telmux_sim):
    pass
'''


def test_a_failing_test_carries_the_log_and_every_simulator_stops(pytester):
    # Run from above the tests: the marker's file is found beside the test file.
    tests = pytester.mkdir("tests")
    tests.joinpath("test_inner.py").write_text(INNER)
    tests.joinpath("state.json").write_text('{"users": [{"id": 7, "name": "Solo", "app": 1}]}')
    result = pytester.runpytest("-p", "telmux_sim.plugin", "tests")
    result.assert_outcomes(failed=1, passed=2, errors=1)
    out = result.stdout.str()
    # The failing test's report has the log; the passing ones have none.
    assert out.count("telmuxd-sim log") == 1
    result.stdout.fnmatch_lines(["*_ test_fails_after_a_ring _*", "*- telmuxd-sim log -*",
                                 "telmuxd-sim: control: call 1 from 5550142 rings for app 1*"])
    # A simulator that cannot start fails the test's setup with its reason.
    result.stdout.fnmatch_lines(["*ERROR at setup of test_cannot_start*",
                                 "*cannot read the data file*missing.json*"])
    roots = pytester.path.joinpath("roots").read_text().split()
    assert len(roots) == 2 and not any(os.path.exists(root) for root in roots)
