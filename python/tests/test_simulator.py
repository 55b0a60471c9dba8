"""A real telmuxd-sim: found through TELMUXD_SIM (the test command sets it), PATH or the prefix."""

import json
import os
import socket
import stat
import subprocess
import time

import pytest

import telmux_sim
from telmux_sim import CommandError, Simulator, SimulatorError


def wait_for_conns(sim, count):
    deadline = time.monotonic() + 10
    while len(sim.conns()) != count:
        assert time.monotonic() < deadline, f"the simulator never had {count} connections"
        time.sleep(0.01)
    return sim.conns()


def test_starts_in_a_short_fresh_root_and_cleans_up():
    with Simulator() as sim:
        assert sim.running
        assert sim.root.startswith("/tmp/tm") and sim.socket_path.startswith(sim.root + "/")
        assert len(sim.socket_path + ".ctl") <= 107
        assert stat.S_ISSOCK(os.stat(sim.socket_path).st_mode)
        assert sim.env["TELMUX_ROOT"] == sim.root
        other = Simulator()
        with other:
            assert other.root != sim.root
    assert not os.path.exists(sim.root) and not os.path.exists(other.root)
    assert sim.returncode == 0 and sim.stop() == 0
    assert f"listening on {sim.socket_path}" in sim.log and "stopping" in sim.log


def test_commands_change_the_state():
    with Simulator() as sim:
        start = sim.state()
        assert [sim.ring("5550142", "Carla Maier"), sim.ring("5550143")] == [1, 2]
        with pytest.raises(CommandError, match="application 1 has no free call") as refused:
            sim.ring("5550144")
        assert refused.value.command == "ring"
        user = sim.user_add("Zoë Berg", app=2)
        sim.missed("5550177", "Garage")
        message = sim.message("5550188", 7)
        state = sim.state()
        assert {"id": user, "name": "Zoë Berg", "app": 2}.items() <= state["users"][-1].items()
        assert state["lists"][1][0]["number"] == "5550177"
        assert {"id": message, "caller": "5550188"}.items() <= state["tam"]["messages"][-1].items()
        sim.user_remove(user)
        sim.remote_hangup(1)
        sim.reset()
        assert sim.state() == start
        sim.ring("5550145"), sim.ring("5550146")  # the calls ended: the line has room for two


def test_an_application_connection_gets_injected_bytes_and_is_dropped():
    with Simulator() as sim, socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as app:
        app.settimeout(10)
        app.connect(sim.socket_path)
        [conn] = wait_for_conns(sim, 1)
        assert conn == {"conn": 1, "app": None, "user": None, "calls": 0}
        assert sim.inject(b"\x05\x00\x15\x80\x07", conn=1) == 1
        assert app.recv(64) == b"\x05\x00\x15\x80\x07"
        sim.drop(1)
        assert app.recv(64) == b""
        assert sim.conns() == []
        with pytest.raises(CommandError, match="no connection 1"):
            sim.drop(1)


@pytest.mark.parametrize("call, reason", [
    (lambda s: s.user_add(""), "bad name ''"),
    (lambda s: s.user_add("日本"), "not Latin-1"),
    (lambda s: s.ring("555-0123"), "bad number '555-0123'"),
    (lambda s: s.message("5550142", 10**6), "wrong number|bad"),
    (lambda s: s.inject("0g"), "hex|HEX"),
    (lambda s: s.fault_drop("Nope"), "bad request type 'Nope'"),
    (lambda s: s.fault_corrupt(9, "bent"), "bad damage 'bent'"),
    (lambda s: s.expect("Dial", {"colour": "red"}), "Dial has no field colour"),
    (lambda s: s.inject(bytes(300_000)), "line over 524288 bytes"),
])
def test_the_simulator_refuses_and_the_driver_says_why(call, reason):
    with Simulator() as sim:
        before = sim.state()
        with pytest.raises(CommandError, match=reason) as refused:
            call(sim)
        assert len(str(refused.value)) < 400
        assert sim.state() == before


def test_faults_restart_and_what_the_application_sent():
    with Simulator() as sim, socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as app:
        sim.fault_drop("UserList", 1)
        sim.fault_delay("ListInfo", 100)
        assert sim.faults() == "drop UserList 1; delay ListInfo 100"
        app.settimeout(10)
        app.connect(sim.socket_path)
        app.sendall(b"\x04\x00\x09\x00" b"\x08\x00\x01\x00\x02\x00\x00\x00")
        # The user list is dropped: the profile answer comes first.
        assert app.recv(8) == b"\x08\x00\x01\x80\x01\x01\x00\x00"
        assert sim.expect("UserList", within=5) == "conn:1 UserList"
        assert sim.requests() == [
            {"conn": 1, "app": None, "type": 9, "name": "UserList", "length": 4, "fields": {}},
            {"conn": 1, "app": None, "type": 1, "name": "GetProfile", "length": 8, "fields": {"value": 2}},
        ]
        with pytest.raises(CommandError, match="no Register within 0.1 s; came instead: conn:1 GetProfile value=2"):
            sim.expect("Register", within=0.1)
        sim.fault_clear()
        assert sim.faults() == ""
        sim.restart("keep", 50)
        assert app.recv(64) == b""
        assert sim.conns() == []


def test_data_and_scenario_and_arguments_reach_the_simulator(tmp_path):
    data = tmp_path / "state.json"
    data.write_text(json.dumps({"users": [{"id": 7, "name": "Solo", "app": 1}]}))
    scenario = tmp_path / "device.scenario"
    scenario.write_text("at 0 user-add Zoe\nat 0.01 remote-hangup 9\n")
    with Simulator(data=data, verbose=True) as sim:
        assert [u["name"] for u in sim.state()["users"]] == ["Solo"]
    sim = Simulator(scenario=scenario, args=["--scenario-from-start", "--scenario-exit"]).start()
    assert sim.wait(10) == 3
    assert f"{scenario}:2" in sim.log


def test_a_simulator_that_cannot_start_says_why(tmp_path):
    sim = Simulator(data=tmp_path / "missing.json")
    with pytest.raises(SimulatorError, match="(?s)exited before it was ready.*cannot read the data file"):
        sim.start()
    assert sim.returncode == 1 and not os.path.exists(sim.root)
    script = tmp_path / "not-executable"
    script.write_text("")
    with pytest.raises(SimulatorError, match="is not an executable file"):
        Simulator(script)


def test_the_simulator_going_away_is_reported():
    with Simulator() as sim:
        sim.command("quit")
        with pytest.raises(SimulatorError, match="ended with exit status 0"):
            sim.reset()


def test_the_binary_is_found_given_then_in_the_environment_then_on_path(tmp_path, monkeypatch):
    made = {}
    for name in ("given", "env", "path"):
        (tmp_path / name).mkdir()
        made[name] = tmp_path / name / "telmuxd-sim"
        made[name].write_text("#!/bin/sh\n")
        made[name].chmod(0o755)
    monkeypatch.setenv("PATH", str(tmp_path / "path"))
    monkeypatch.setenv(telmux_sim.ENV_BINARY, str(made["env"]))
    assert telmux_sim.find_binary(made["given"]) == str(made["given"])
    assert telmux_sim.find_binary() == str(made["env"])
    monkeypatch.delenv(telmux_sim.ENV_BINARY)
    assert telmux_sim.find_binary() == str(made["path"])


def test_the_package_has_the_simulators_version():
    out = subprocess.run([telmux_sim.find_binary(), "--version"], capture_output=True, text=True,
                         check=True).stdout
    assert out.split() == ["telmuxd-sim", telmux_sim.__version__]
