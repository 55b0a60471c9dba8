"""The simulator's control socket: one text line per command, one answer line each."""

from __future__ import annotations

import json
import socket
import threading
import time
import unicodedata
from typing import Any, Mapping, Optional, Union

from .errors import ArgumentError, CommandError, SimulatorError, shown

#: Seconds to wait for an answer; commands that wait on purpose (``expect``
#: with ``within``, ``restart`` with a pause) add their own wait to it.
DEFAULT_TIMEOUT = 10.0

Scalar = Union[str, int, float]


def word(command: str, value: Scalar) -> str:
    """``value`` as one word of a control line.

    Words are split at blanks; a word in double quotes may hold blanks.
    There is no escape, so a double quote cannot be sent, nor can a control
    character (the simulator refuses the whole line for one).
    """
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        raise ArgumentError(command, f"argument {value!r} is not a text or a number")
    text = str(value)
    if any(unicodedata.category(c) == "Cc" for c in text):
        raise ArgumentError(command, f"argument {text!r} holds a control character")
    if '"' in text:
        raise ArgumentError(command, f"argument {text!r} holds a double quote")
    return f'"{text}"' if text == "" or " " in text else text


def _target(command: str, conn: Optional[int], app: Optional[int]) -> list:
    if conn is not None and app is not None:
        raise ArgumentError(command, "give conn or app, not both")
    if conn is not None:
        return [f"conn:{conn}"]
    if app is not None:
        return [f"app:{app}"]
    return []


def _present(*values: Any) -> list:
    return [v for v in values if v is not None]


class Control:
    """A connection to a running simulator's control socket at ``control_path``.

    Each method sends one command and returns what follows ``ok`` in the
    answer (as a number, a dict or a list where the answer is one). An
    ``error`` answer raises :class:`CommandError`. Commands are sent one at
    a time, in order, over one connection, which is opened on first use.
    """

    def __init__(self, control_path: str, timeout: float = DEFAULT_TIMEOUT):
        self.control_path = control_path
        self.timeout = timeout
        self._sock: Optional[socket.socket] = None
        self._pending = b""
        self._lock = threading.Lock()

    def close(self) -> None:
        """Closes the control connection; the next command opens a new one."""
        if self._sock is not None:
            self._sock.close()
        self._sock = None
        self._pending = b""

    def command(self, name: str, *args: Scalar, wait: float = 0.0) -> str:
        """Sends ``name`` with ``args`` (quoted as needed) and returns the answer after ``ok``.

        ``wait`` is added to the timeout, for commands that answer late on purpose.
        """
        line = " ".join([name, *(word(name, a) for a in args)])
        answer = self._ask(line, self.timeout + wait)
        if answer == "ok" or answer.startswith("ok "):
            return answer[3:]
        if answer == "error" or answer.startswith("error "):
            raise CommandError(name, line, answer[6:])
        raise SimulatorError(f"telmuxd-sim answered '{shown(line)}' with {shown(answer)!r}")

    def _number(self, name: str, *args: Scalar) -> int:
        answer = self.command(name, *args)
        try:
            return int(answer)
        except ValueError:
            raise SimulatorError(f"telmuxd-sim answered {name} with 'ok {shown(answer)}', not a number") from None

    def _json(self, name: str, *args: Scalar) -> Any:
        answer = self.command(name, *args)
        try:
            return json.loads(answer)
        except ValueError as e:
            raise SimulatorError(f"telmuxd-sim answered {name} with JSON that does not parse: {e}") from None

    def _gone(self) -> str:
        """Why the connection ended, as far as this side can tell."""
        return "telmuxd-sim closed the control connection"

    def _connect(self, timeout: float) -> None:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        try:
            sock.connect(self.control_path)
        except OSError as e:
            sock.close()
            raise SimulatorError(f"no simulator at {self.control_path}: {e.strerror or e}") from None
        self._sock = sock

    def _ask(self, line: str, timeout: float) -> str:
        with self._lock:
            deadline = time.monotonic() + timeout
            if self._sock is None:
                self._connect(timeout)
            try:
                self._sock.settimeout(timeout)
                self._sock.sendall(line.encode() + b"\n")
                while b"\n" not in self._pending:
                    self._sock.settimeout(max(deadline - time.monotonic(), 0.001))
                    chunk = self._sock.recv(65536)
                    if not chunk:
                        raise ConnectionResetError
                    self._pending += chunk
            except (BrokenPipeError, ConnectionResetError):
                self.close()
                raise SimulatorError(f"{self._gone()} (sent '{shown(line)}')") from None
            except socket.timeout:
                # A late answer would be read as the next command's: start over.
                self.close()
                raise SimulatorError(f"no answer to '{shown(line)}' within {timeout:g} s") from None
            except OSError as e:
                self.close()
                raise SimulatorError(f"control socket {self.control_path}: {e.strerror or e}") from None
            answer, _, self._pending = self._pending.partition(b"\n")
        return answer.decode(errors="replace")

    # The device side.

    def ring(self, number: str, name: Optional[str] = None, *, app: Optional[int] = None) -> int:
        """An incoming call on the application's line; returns its call id."""
        return self._number("ring", number, *_present(name), *_target("ring", None, app))

    def remote_hangup(self, call_id: int) -> None:
        """The far end of the call hangs up."""
        self.command("remote-hangup", call_id)

    def message(self, sender: str, seconds: Optional[int] = None) -> int:
        """A new answering-machine message; returns its id."""
        return self._number("message", sender, *_present(seconds))

    def missed(self, number: str, name: Optional[str] = None) -> None:
        """A missed call in list 1."""
        self.command("missed", number, *_present(name))

    def user_add(self, name: str, *, app: Optional[int] = None) -> int:
        """A new user of the application; returns its id."""
        return self._number("user-add", name, *_target("user-add", None, app))

    def user_remove(self, user_id: int) -> None:
        """The user goes, with its registrations."""
        self.command("user-remove", user_id)

    def drop(self, conn: int) -> None:
        """Closes application connection ``conn``, as a daemon that cuts it."""
        self.command("drop", f"conn:{conn}")

    def reset(self) -> None:
        """Back to the starting state; calls end, connections stay."""
        self.command("reset")

    def inject(self, data: Union[bytes, bytearray, memoryview, str], *, conn: Optional[int] = None,
               app: Optional[int] = None) -> int:
        """Writes ``data`` unchanged to every connection, or those of ``conn`` or ``app``.

        ``data`` is bytes, or a text of hex digits. Returns the number of
        connections written to.
        """
        hex_words = data.split() if isinstance(data, str) else [bytes(data).hex()]
        target = _target("inject", conn, app) or ["all"]
        return self._number("inject", *target, *hex_words)

    def state(self) -> dict:
        """The whole state, in the shape of a data file (``state --json``)."""
        return self._json("state", "--json")

    def conns(self) -> list:
        """The application connections: ``[{"conn": 1, "app": 1, "user": 1, "calls": 0}, ...]``.

        A value the simulator does not know yet (``?``) is None.
        """
        out = []
        for entry in self.command("conns").split():
            number, _, fields = entry.partition(":")
            row: dict = {"conn": int(number)}
            for field in fields.split(","):
                key, _, value = field.partition("=")
                row[key] = int(value) if value.isdigit() else None if value == "?" else value
            out.append(row)
        return out

    # Faults on purpose, and what the applications sent. ``request`` is a
    # request's type number or its name in the message list.

    def fault_drop(self, request: Union[int, str], count: Optional[int] = None) -> None:
        """The replies to requests of ``request`` are not sent (``count`` requests; default until cleared)."""
        self.command("fault", "drop", request, *_present(count))

    def fault_delay(self, request: Union[int, str], ms: int, count: Optional[int] = None) -> None:
        """The replies to requests of ``request`` are sent ``ms`` milliseconds later."""
        self.command("fault", "delay", request, ms, *_present(count))

    def fault_duplicate(self, request: Union[int, str], count: Optional[int] = None) -> None:
        """Each reply to a request of ``request`` is sent twice."""
        self.command("fault", "duplicate", request, *_present(count))

    def fault_corrupt(self, request: Union[int, str], kind: str, count: Optional[int] = None) -> None:
        """The replies to requests of ``request`` are damaged: ``kind`` is short, class or cut."""
        self.command("fault", "corrupt", request, kind, *_present(count))

    def fault_stall(self, conn: int, ms: int) -> None:
        """Nothing is read from connection ``conn`` for ``ms`` milliseconds."""
        self.command("fault", "stall", f"conn:{conn}", ms)

    def faults(self) -> str:
        """The active faults as the commands that set them, with what is left, separated by
        ``"; "``: ``"drop UserList 1; stall conn:2 480"``; ``""`` for none."""
        return self.command("faults")

    def fault_clear(self) -> None:
        """Ends every fault."""
        self.command("fault", "clear")

    def restart(self, mode: Optional[str] = None, pause_ms: Optional[int] = None) -> None:
        """As a daemon restart, keeping (``"keep"``) or resetting (``"reset"``) the state.

        Returns once the simulator listens again, after ``pause_ms``.
        """
        self.command("restart", *_present(mode, pause_ms), wait=(pause_ms or 0) / 1000)

    def expect(self, name: str, fields: Optional[Mapping[str, Scalar]] = None, *,
               within: Optional[float] = None, conn: Optional[int] = None,
               app: Optional[int] = None) -> str:
        """Waits until a request ``name`` with ``fields`` was seen (within ``within`` seconds).

        Counts from the last ``expect`` or ``reset``. Returns the request that
        met it (``"conn:1 Dial ... number=5550123 ..."``); raises
        :class:`CommandError` naming what came instead.
        """
        args = [f"{key}={value}" for key, value in (fields or {}).items()]
        if within is not None:
            seconds = format(within, ".3f").rstrip("0").rstrip(".") or "0"
            args.append(f"within:{seconds}")
        args += _target("expect", conn, app)
        return self.command("expect", name, *args, wait=within or 0)

    def requests(self, *, conn: Optional[int] = None, app: Optional[int] = None) -> list:
        """The requests each connection sent, in order, with their fields decoded.

        Each is ``{"conn": 1, "app": 1, "type": 16, "name": "Dial", "length": 37,
        "fields": {"number": "5550123", ...}}``; ``app`` is None until the
        connection names its application, a field a group repeats is a list.
        """
        answer = self._json("requests", *_target("requests", conn, app), "--json")
        if not isinstance(answer, list):
            raise SimulatorError(f"telmuxd-sim answered requests with {type(answer).__name__}, not a list")
        return answer
