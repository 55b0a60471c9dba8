import itertools
import shutil
import socket
import tempfile
import threading

import pytest

import telmux_sim

pytest_plugins = ["pytester"]


class FakeControl:
    """A control socket on a thread: records each line it reads as (connection, line),
    connections counted from 1, and writes answer(line) back unless that is None;
    answer(line) CLOSE closes the connection instead."""

    CLOSE = object()

    def __init__(self, path, answer):
        self.lines = []
        self._answer = answer
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind(path)
        self._listener.listen()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        for index in itertools.count(1):
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with conn, conn.makefile("rb") as reader:
                for raw in reader:
                    line = raw.decode().rstrip("\n")
                    self.lines.append((index, line))
                    reply = self._answer(line)
                    if reply is FakeControl.CLOSE:
                        break
                    try:
                        if reply is not None:
                            conn.sendall(reply.encode() + b"\n")
                    except OSError:
                        break

    def close(self):
        self._listener.close()


@pytest.fixture
def fake_control():
    """A factory: fake_control(answer) gives (FakeControl, a telmux_sim.Control talking to it)."""
    root = tempfile.mkdtemp(dir="/tmp", prefix="tm")
    made = []

    def make(answer, timeout=telmux_sim.DEFAULT_TIMEOUT):
        path = f"{root}/ctl{len(made)}"
        server = FakeControl(path, answer)
        control = telmux_sim.Control(path, timeout)
        made.append((server, control))
        return server, control

    yield make
    for server, control in made:
        control.close()
        server.close()
    shutil.rmtree(root, ignore_errors=True)
