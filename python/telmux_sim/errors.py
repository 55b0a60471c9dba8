"""What the driver raises."""

from __future__ import annotations


def shown(line: str, limit: int = 200) -> str:
    """A control line as a message quotes it: long ones (inject) cut short."""
    return line if len(line) <= limit else line[:limit] + f"... ({len(line)} characters)"


class SimulatorError(Exception):
    """The simulator could not be found or started, or its control socket failed."""


class CommandError(SimulatorError):
    """The simulator answered a control command with ``error``.

    ``command`` is the command's first word, ``line`` the line sent and
    ``reason`` the simulator's message after ``error``.
    """

    def __init__(self, command: str, line: str, reason: str):
        super().__init__(f"telmuxd-sim refused '{shown(line)}': {reason}")
        self.command = command
        self.line = line
        self.reason = reason


class ArgumentError(SimulatorError, ValueError):
    """An argument the control socket cannot carry; nothing was sent."""

    def __init__(self, command: str, reason: str):
        super().__init__(f"telmuxd-sim {command}: {reason} (not sent)")
        self.command = command
        self.reason = reason
