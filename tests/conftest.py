import os

os.environ.setdefault("MPLBACKEND", "Agg")

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import pytest  # noqa: E402
from hypothesis import HealthCheck, settings  # noqa: E402

# Property tests: a modest number of generated cases, the same ones on every run (no example
# database, no deadline: the suite measures no time).
settings.register_profile("tarvex", max_examples=60, deadline=None, derandomize=True, database=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.load_profile("tarvex")


@pytest.fixture(autouse=True)
def _close_figures():
    """Every test starts and ends with no open pyplot figure."""
    plt.close("all")
    yield
    plt.close("all")


@pytest.fixture
def in_tmp_cwd(tmp_path, monkeypatch):
    """Run the test in a temporary working directory (the MLflow store lands there)."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


pytest_plugins = ["panel_harness"]
