"""The control lines each method sends and what it makes of the answers, against a fake socket."""

import threading
import time

import pytest

from conftest import FakeControl
from telmux_sim import ArgumentError, CommandError, Control, SimulatorError

# (call, line the simulator must read, its answer, what the call returns)
LINES = [
    (lambda c: c.ring("5550123"), "ring 5550123", "ok 1", 1),
    (lambda c: c.ring("5550123", "Carla Maier", app=2), 'ring 5550123 "Carla Maier" app:2', "ok 2", 2),
    (lambda c: c.ring("5550123", app=3), "ring 5550123 app:3", "ok 1", 1),
    (lambda c: c.remote_hangup(1), "remote-hangup 1", "ok", None),
    (lambda c: c.message("5550142"), "message 5550142", "ok 4", 4),
    (lambda c: c.message("5550142", 12), "message 5550142 12", "ok 5", 5),
    (lambda c: c.missed("5550177", "Müller"), "missed 5550177 Müller", "ok", None),
    (lambda c: c.user_add(""), 'user-add ""', "ok 4", 4),
    (lambda c: c.user_add("Zoe", app=2), "user-add Zoe app:2", "ok 5", 5),
    (lambda c: c.user_remove(4), "user-remove 4", "ok", None),
    (lambda c: c.drop(2), "drop conn:2", "ok", None),
    (lambda c: c.reset(), "reset", "ok", None),
    (lambda c: c.inject(b"\x05\x00\x15\x80\x07"), "inject all 0500158007", "ok 2", 2),
    (lambda c: c.inject("05 00 15", conn=3), "inject conn:3 05 00 15", "ok 1", 1),
    (lambda c: c.inject(bytearray(b"\xff"), app=2), "inject app:2 ff", "ok 0", 0),
    (lambda c: c.state(), "state --json", 'ok {"users": [], "monitor": 1}', {"users": [], "monitor": 1}),
    (lambda c: c.conns(), "conns", "ok", []),
    (lambda c: c.conns(), "conns", "ok 1:app=1,user=1,calls=0 3:app=?,user=?,calls=2",
     [{"conn": 1, "app": 1, "user": 1, "calls": 0}, {"conn": 3, "app": None, "user": None, "calls": 2}]),
    (lambda c: c.command("help"), "help", "ok ring NUMBER", "ring NUMBER"),
    (lambda c: c.fault_drop("UserList"), "fault drop UserList", "ok", None),
    (lambda c: c.fault_drop(9, 2), "fault drop 9 2", "ok", None),
    (lambda c: c.fault_delay("ListInfo", 250), "fault delay ListInfo 250", "ok", None),
    (lambda c: c.fault_delay(9, 250, 3), "fault delay 9 250 3", "ok", None),
    (lambda c: c.fault_duplicate("Dial", 1), "fault duplicate Dial 1", "ok", None),
    (lambda c: c.fault_corrupt("Dial", "short"), "fault corrupt Dial short", "ok", None),
    (lambda c: c.fault_corrupt(16, "cut", 1), "fault corrupt 16 cut 1", "ok", None),
    (lambda c: c.fault_stall(2, 500), "fault stall conn:2 500", "ok", None),
    (lambda c: c.faults(), "faults", "ok drop UserList", "drop UserList"),
    (lambda c: c.fault_clear(), "fault clear", "ok", None),
    (lambda c: c.restart(), "restart", "ok", None),
    (lambda c: c.restart("keep", 200), "restart keep 200", "ok", None),
    (lambda c: c.restart(pause_ms=50), "restart 50", "ok", None),
    (lambda c: c.expect("Register"), "expect Register", "ok conn:1 Register userId=1",
     "conn:1 Register userId=1"),
    (lambda c: c.expect("Dial", {"number": "5550123", "name": "Carla Maier"}, within=1.5, app=1),
     'expect Dial number=5550123 "name=Carla Maier" within:1.5 app:1', "ok", ""),
    (lambda c: c.expect("Register", within=0, conn=2), "expect Register within:0 conn:2", "ok", ""),
    (lambda c: c.requests(), "requests --json",
     'ok [{"conn": 1, "app": 1, "type": 0, "name": "Register", "length": 8, "fields": {"userId": 1}}]',
     [{"conn": 1, "app": 1, "type": 0, "name": "Register", "length": 8, "fields": {"userId": 1}}]),
    (lambda c: c.requests(conn=2), "requests conn:2 --json", "ok []", []),
]


@pytest.mark.parametrize("call, line, answer, result", LINES, ids=[row[1] for row in LINES])
def test_each_method_sends_its_line(fake_control, call, line, answer, result):
    server, control = fake_control(lambda _: answer)
    assert call(control) == result
    assert server.lines == [(1, line)]


def test_commands_share_one_connection_in_order(fake_control):
    server, control = fake_control(lambda line: "ok " + line.split()[-1])
    assert [control.user_add(name) for name in ("1", "2", "3")] == [1, 2, 3]
    assert server.lines == [(1, "user-add 1"), (1, "user-add 2"), (1, "user-add 3")]


@pytest.mark.parametrize("call", [
    lambda c: c.ring("5550123", "Carla\nquit"),
    lambda c: c.ring("5550123", "tab\there"),
    lambda c: c.user_add("del\x7f"),
    lambda c: c.user_add("c1\x85"),
    lambda c: c.user_add('say "hi"'),
    lambda c: c.user_add(b"bytes"),
    lambda c: c.command("ring", None),
    lambda c: c.inject(b"\x00", conn=1, app=1),
    lambda c: c.expect("Dial", {"name": "a\rb"}),
], ids=["newline", "tab", "DEL", "C1 control", "double quote", "bytes", "None", "conn and app",
        "field value"])
def test_arguments_the_socket_cannot_carry_are_refused_before_sending(fake_control, call):
    server, control = fake_control(lambda _: "ok 1")
    with pytest.raises(ArgumentError) as refused:
        call(control)
    assert isinstance(refused.value, ValueError)
    assert "(not sent)" in str(refused.value)
    assert control.reset() is None
    assert server.lines == [(1, "reset")]


def test_an_error_answer_names_the_command_and_the_reason(fake_control):
    _, control = fake_control(lambda _: "error application 1 has no free call")
    with pytest.raises(CommandError) as refused:
        control.ring("5550123", "Carla Maier")
    assert refused.value.command == "ring"
    assert refused.value.line == 'ring 5550123 "Carla Maier"'
    assert refused.value.reason == "application 1 has no free call"
    assert str(refused.value) == \
        "telmuxd-sim refused 'ring 5550123 \"Carla Maier\"': application 1 has no free call"


@pytest.mark.parametrize("call, answer, message", [
    (lambda c: c.reset(), "fine", "answered 'reset' with 'fine'"),
    (lambda c: c.ring("1"), "ok one", "not a number"),
    (lambda c: c.state(), "ok {", "does not parse"),
    (lambda c: c.requests(), "ok {}", "not a list"),
])
def test_answers_that_make_no_sense_are_errors(fake_control, call, answer, message):
    _, control = fake_control(lambda _: answer)
    with pytest.raises(SimulatorError, match=message) as failed:
        call(control)
    assert not isinstance(failed.value, CommandError)


def test_a_late_answer_is_not_taken_for_the_next_command(fake_control):
    late = threading.Event()

    def answer(line):
        if line == "user-add slow":
            late.wait(10)
            return "ok 1"
        return "ok 2"

    server, control = fake_control(answer, timeout=0.2)
    with pytest.raises(SimulatorError, match="no answer to 'user-add slow' within 0.2 s"):
        control.user_add("slow")
    late.set()
    assert control.user_add("next") == 2
    assert server.lines == [(1, "user-add slow"), (2, "user-add next")]


@pytest.mark.parametrize("call", [
    lambda c: c.restart("reset", 2000),
    lambda c: c.expect("Register", within=2),
], ids=["restart", "expect"])
def test_a_command_that_waits_has_its_wait_added_to_the_timeout(fake_control, call):
    def slow(_):
        time.sleep(0.3)
        return "ok"

    _, control = fake_control(slow, timeout=0.1)
    call(control)
    with pytest.raises(SimulatorError, match="no answer"):
        control.reset()


def test_no_simulator_and_a_closed_connection(fake_control):
    with pytest.raises(SimulatorError, match="no simulator at /tmp/tm-none/ctl"):
        Control("/tmp/tm-none/ctl").reset()
    _, control = fake_control(lambda _: FakeControl.CLOSE)
    with pytest.raises(SimulatorError, match="closed the control connection"):
        control.reset()
