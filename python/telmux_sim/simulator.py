"""A telmuxd-sim process of its own, in a fresh root."""

from __future__ import annotations

import os
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Iterable, Optional, Union

from .control import DEFAULT_TIMEOUT, Control
from .errors import SimulatorError

#: The environment variable that names the telmuxd-sim binary.
ENV_BINARY = "TELMUXD_SIM"

PathLike = Union[str, "os.PathLike[str]"]


def _executable(path: str, where: str) -> str:
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise SimulatorError(f"{where}: {path} is not an executable file")
    return path


def find_binary(binary: Optional[PathLike] = None) -> str:
    """The telmuxd-sim to run: ``binary``, else ``$TELMUXD_SIM``, else the one on PATH,
    else the one in the ``bin`` directory of the prefix this package is installed in."""
    if binary is not None:
        return _executable(os.fspath(binary), "the given telmuxd-sim")
    if os.environ.get(ENV_BINARY):
        return _executable(os.environ[ENV_BINARY], ENV_BINARY)
    found = shutil.which("telmuxd-sim")
    if found is not None:
        return found
    for prefix in Path(__file__).resolve().parents:
        candidate = prefix / "bin" / "telmuxd-sim"
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    raise SimulatorError(f"telmuxd-sim not found: give its path, set {ENV_BINARY} or put it on PATH")


class Simulator(Control):
    """A telmuxd-sim started in a fresh temporary root, with its own control connection.

    ``binary`` is found by :func:`find_binary`. ``data`` and ``scenario`` are
    files for ``--data`` and ``--scenario``, ``verbose`` adds ``--verbose``
    (every frame in the log), ``args`` go on the command line after them.
    ``timeout`` is the seconds to wait for the simulator to start and for
    each control answer.

    As a context manager it is started on entry and stopped on exit. The
    simulator's stderr is its log, kept in :attr:`log` after it stopped.
    """

    def __init__(self, binary: Optional[PathLike] = None, *, data: Optional[PathLike] = None,
                 scenario: Optional[PathLike] = None, verbose: bool = False, args: Iterable[str] = (),
                 timeout: float = DEFAULT_TIMEOUT):
        super().__init__("", timeout)
        self.binary = find_binary(binary)
        self.argv = [self.binary]
        if data is not None:
            self.argv += ["--data", os.fspath(data)]
        if scenario is not None:
            self.argv += ["--scenario", os.fspath(scenario)]
        if verbose:
            self.argv.append("--verbose")
        self.argv += [os.fspath(a) for a in args]
        #: The directory given as TELMUX_ROOT; removed by :meth:`stop`.
        self.root: Optional[str] = None
        #: The application socket, under :attr:`root`.
        self.socket_path: Optional[str] = None
        #: The exit status once it stopped (negative: the signal that ended it).
        self.returncode: Optional[int] = None
        self._process: Optional[subprocess.Popen] = None
        self._log_file = None
        self._log = ""

    def __enter__(self) -> "Simulator":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def env(self) -> dict:
        """This process's environment with TELMUX_ROOT set to :attr:`root`, for the programs under test."""
        return dict(os.environ, TELMUX_ROOT=self.root or "")

    @property
    def running(self) -> bool:
        return self._process is not None and self._process.poll() is None

    @property
    def log(self) -> str:
        """What the simulator wrote to stderr so far."""
        if self._log_file is not None:
            with open(self._log_file.name, "rb") as f:
                return f.read().decode(errors="replace")
        return self._log

    def start(self) -> "Simulator":
        """Starts the simulator and returns once it listens (it said so on ``--ready-fd``)."""
        if self._process is not None:
            raise SimulatorError("telmuxd-sim is already running")
        # A socket path holds at most 107 bytes: the root stays short, whatever TMPDIR is.
        self.root = tempfile.mkdtemp(dir="/tmp", prefix="tm")
        self.socket_path = os.path.join(self.root, "var/tmp/telmux")
        self.control_path = self.socket_path + ".ctl"
        self.returncode = None
        self._log = ""
        self._log_file = open(os.path.join(self.root, "telmuxd-sim.log"), "wb")
        ready, ready_w = os.pipe()
        try:
            try:
                self._process = subprocess.Popen(
                    self.argv + ["--ready-fd", str(ready_w)], env=self.env, pass_fds=(ready_w,),
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log_file)
            except OSError as e:
                self._finish()
                raise SimulatorError(f"cannot run {self.binary}: {e.strerror or e}") from None
            os.close(ready_w)
            ready_w = -1
            said = self._read_ready(ready)
        finally:
            os.close(ready)
            if ready_w >= 0:
                os.close(ready_w)
        if said != b"ready\n":
            why = "did not say it was ready" if said is None else "exited before it was ready"
            self.stop()
            raise SimulatorError(f"telmuxd-sim {why} (exit status {self.returncode}); its log:\n{self._log}")
        return self

    def _read_ready(self, fd: int) -> Optional[bytes]:
        """The bytes written to the ready pipe until it closed, or None on timeout."""
        said = b""
        deadline = time.monotonic() + self.timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 64)
            if not chunk:
                return said
            said += chunk

    def wait(self, timeout: Optional[float] = None) -> int:
        """Waits until the simulator ends by itself (``quit``, ``--scenario-exit``); its exit status."""
        if self._process is not None:
            try:
                self._process.wait(timeout)
            except subprocess.TimeoutExpired:
                raise SimulatorError(f"telmuxd-sim still runs after {timeout:g} s") from None
        return self.stop()

    def stop(self) -> Optional[int]:
        """Stops the simulator (SIGTERM, SIGKILL if that takes too long), keeps its log,
        removes its root and returns its exit status. Stopping twice is harmless."""
        self.close()
        if self._process is not None:
            if self._process.poll() is None:
                self._process.terminate()
                try:
                    self._process.wait(self.timeout)
                except subprocess.TimeoutExpired:
                    self._process.kill()
                    self._process.wait()
            self.returncode = self._process.returncode
            self._process = None
        self._finish()
        return self.returncode

    def _finish(self) -> None:
        if self._log_file is not None:
            self._log = self.log
            self._log_file.close()
            self._log_file = None
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)

    def _gone(self) -> str:
        if self._process is not None:
            try:
                status = self._process.wait(1)
                return f"telmuxd-sim ended with exit status {status}"
            except subprocess.TimeoutExpired:
                pass
        return super()._gone()
