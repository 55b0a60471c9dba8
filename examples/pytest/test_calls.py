"""Testing applications against the simulator with pytest.

Each test gets a started telmuxd-sim in a fresh root as the fixture
``telmux_sim``; the programs under test run with ``telmux_sim.env``, whose
TELMUX_ROOT points them at it. ctel and the example program answer_call
are found on PATH:

    PATH=$PREFIX/bin:build/examples:$PATH PYTHONPATH=$PREFIX/lib/python3/dist-packages \\
        python3 -m pytest -p telmux_sim.plugin examples/pytest
"""

import json
import shutil
import subprocess

import pytest


def program(name):
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is not on PATH")
    return path


def start(sim, *argv):
    """Starts a program against the simulator, its output read line by line."""
    return subprocess.Popen([program(argv[0]), *argv[1:]], env=sim.env, stdout=subprocess.PIPE,
                            text=True)


def test_ctel_answers_a_ringing_call(telmux_sim):
    ctel = start(telmux_sim, "ctel", "--json", "--timeout", "10000", "answer", "--wait")
    # It is registered once it prints the answer; only then can the call reach it.
    assert json.loads(ctel.stdout.readline())["event"] == "Register"
    call = telmux_sim.ring("5550160", "Dora")
    out, _ = ctel.communicate(timeout=30)
    events = [json.loads(line) for line in out.splitlines()]
    assert ctel.returncode == 0
    assert events[0]["event"] == "ConnectInd" and events[0]["call1"]["long_text"] == "Dora"
    assert {"event": "CallProgress", "progress": 3} in events
    assert [e["call1"]["call_id"] for e in events if e["event"] == "CallInfo"][-1] == call
    # The simulator's side: the answered call heads the list of received calls.
    assert telmux_sim.state()["lists"][2][0]["number"] == "5550160"


def test_the_example_program_answers_a_ringing_call(telmux_sim):
    app = start(telmux_sim, "answer_call")
    assert "waiting for calls" in app.stdout.readline()
    telmux_sim.ring("5550160", "Dora")
    out, _ = app.communicate(timeout=30)
    assert app.returncode == 0
    assert "incoming call from 5550160 (Dora)" in out and "progress 3" in out
    assert telmux_sim.state()["lists"][2][0]["number"] == "5550160"


def test_ctel_monitor_ends_with_exit_4_when_the_daemon_drops_it(telmux_sim):
    monitor = start(telmux_sim, "ctel", "--json", "monitor")
    assert json.loads(monitor.stdout.readline())["event"] == "Register"
    [conn] = telmux_sim.conns()
    telmux_sim.drop(conn["conn"])
    monitor.communicate(timeout=30)
    assert monitor.returncode == 4


def test_ctel_exits_3_when_its_answer_is_dropped(telmux_sim):
    telmux_sim.fault_drop("UserList", 1)
    ctel = subprocess.run([program("ctel"), "--timeout", "500", "users"], env=telmux_sim.env,
                          capture_output=True, text=True, timeout=30)
    assert ctel.returncode == 3
    assert "waited for UserList" in ctel.stderr
    # The fault was for one request: the simulator saw it, and the next is answered.
    assert telmux_sim.expect("UserList").endswith("UserList")
    assert subprocess.run([program("ctel"), "users"], env=telmux_sim.env, capture_output=True,
                          timeout=30).returncode == 0


def test_ctel_monitor_ends_with_exit_4_when_the_daemon_restarts(telmux_sim):
    monitor = start(telmux_sim, "ctel", "--json", "monitor")
    assert json.loads(monitor.stdout.readline())["event"] == "Register"
    telmux_sim.restart("keep")
    monitor.communicate(timeout=30)
    assert monitor.returncode == 4
