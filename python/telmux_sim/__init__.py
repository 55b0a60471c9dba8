"""Drive telmuxd-sim, the simulated telmux daemon, from Python and pytest.

    with telmux_sim.Simulator() as sim:
        subprocess.Popen(["./my-app"], env=sim.env)
        call = sim.ring("5550142", "Carla")
        assert sim.state()["lists"][2][0]["number"] == "5550142"

The pytest plugin (telmux_sim.plugin) gives each test such a simulator as
the fixture ``telmux_sim``.
"""

from .control import DEFAULT_TIMEOUT, Control
from .errors import ArgumentError, CommandError, SimulatorError
from .simulator import ENV_BINARY, Simulator, find_binary

__version__ = "1.0.0"

__all__ = ["ArgumentError", "CommandError", "Control", "DEFAULT_TIMEOUT", "ENV_BINARY", "Simulator",
           "SimulatorError", "find_binary"]
