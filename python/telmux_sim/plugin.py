"""pytest plugin: a started simulator per test, and its log in a failing test's report.

Loaded by pytest's entry points when the package is installed with pip;
otherwise with ``-p telmux_sim.plugin`` or ``pytest_plugins = ["telmux_sim.plugin"]``.
Options for one test's simulator go in a marker; its data and scenario
files are found beside the test file:

    @pytest.mark.telmux_sim(data="state.json", verbose=True)
    def test_something(telmux_sim): ...
"""

from __future__ import annotations

import pytest

from .simulator import Simulator

_SIMULATOR = pytest.StashKey[Simulator]()


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers", "telmux_sim(**options): options of the test's simulator, as Simulator takes them "
        "(binary, data, scenario, verbose, args, timeout; files beside the test file)")


@pytest.fixture
def telmux_sim(request: pytest.FixtureRequest):
    """A started :class:`telmux_sim.Simulator` in a fresh root, stopped after the test."""
    marker = request.node.get_closest_marker("telmux_sim")
    options = dict(marker.kwargs) if marker else {}
    # Files named in the marker are found beside the test file.
    for name in ("data", "scenario"):
        if options.get(name) is not None:
            options[name] = request.path.parent / options[name]
    simulator = Simulator(**options)
    with simulator:
        request.node.stash[_SIMULATOR] = simulator
        yield simulator


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo):
    outcome = yield
    report = outcome.get_result()
    simulator = item.stash.get(_SIMULATOR, None)
    if report.failed and simulator is not None:
        report.sections.append(("telmuxd-sim log", simulator.log or "(nothing logged)"))
