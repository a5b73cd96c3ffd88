"""The shape of tarvex.data.scout: imported names, classes, methods, signatures and import effects."""
import inspect
import os
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from tarvex.data import scout

ROOT = Path(__file__).resolve().parents[1]

IMPORTED = ["np", "pd", "copy", "auto_type_classification", "gaussian_kde", "plt", "sns", "random", "nx",
            "LinearSegmentedColormap", "display", "HTML", "OrdinalEncoder", "widgets"]

E = inspect.Parameter.empty
TWO = {"feature_name0": None, "feature_name1": None, "figsize": (8, 6)}
# class -> [(method, {parameter: default})], in the order of the source.
CLASSES = {
    "DataDescriber": [("__init__", {"data": E}), ("describe_onetype", {"meta_info": E}), ("describe", {}),
                      ("scout_describe", {})],
    "HisDensityPlot": [("__init__", {}), ("plot", {"x": E, "jupyter": E, "unique_num": E})],
    "UnivariatePlot": [("__init__", {"data": None, "meta_info": None}),
                       ("plot", {"selected_feature": E, "figsize": (6, 6)})],
    "BivariatePlot": [("__init__", {"data": None, "meta_info": None}),
                      ("plot", {"selected_feature": E, "figsize": (6, 6)})],
    "MultivariatePlot": [("__init__", {"data": None}), ("plot", {"plot_type": E, "figsize": (6, 6)})],
    "CorrelationGraphPlot": [("__init__", {"data": None}),
                             ("plot", {"corr_threshold": 0.2, "figsize": (6, 6), "node_sizes": 1000,
                                       "label_fontsize": 10, "random_state": 0})],
    "_HisDensityPlot": [("__init__", {"data": None}), ("plot", {"bins": 10, "feature_name": None, "figsize": (8, 6)})],
    "BarPlot": [("__init__", {"data": None}), ("plot", {"bins": 10, "feature_name": None, "figsize": (8, 6)})],
    "StackbarPlot": [("__init__", {"data": None}), ("plot", TWO)],
    "BoxVerticalPlot": [("__init__", {"data": None}), ("plot", TWO)],
    "BoxHorizontalPlot": [("__init__", {"data": None}), ("plot", TWO)],
    "ScatterPlot": [("__init__", {"data": None}), ("plot", TWO)],
    "HeatmapPlot": [("__init__", {"data": None}), ("plot", {"figsize": (8, 6)})],
}

DESCRIBE_DOC = (
    "Generating descriptive information for the data \n\n        Returns\n        -------\n        msg : tuple\n"
    "            The massage for error info and the description result of data\n        ")
CLASS_DOCS = {
    "DataDescriber": "Describe the overview of data\n\n    Parameters\n    ----------\n"
                     "    data : pandas.DataFrame, default=None\n        The pandas dataframe of data\n    ",
    "HisDensityPlot": "Draw the histogram plot with density for each variable",
}
METHOD_DOCS = {
    ("DataDescriber", "describe_onetype"): DESCRIBE_DOC,
    ("DataDescriber", "describe"): DESCRIBE_DOC,
    ("DataDescriber", "scout_describe"): DESCRIBE_DOC,
    ("HisDensityPlot", "plot"): (
        "Returning the data for histogram plot with density \n\n        Parameters\n        ----------\n"
        "        x : numpy.array\n            The numpy array of all data\n\n        Returns\n        -------\n"
        "        msg : dict\n"
        "            The dictionary for data of histogram plot with density of three different bins\n"
        "        "),
}


def test_namespace_holds_the_imports_then_the_classes_in_order():
    own = [k for k in vars(scout) if not (k.startswith("__") and k.endswith("__"))]
    assert own == IMPORTED + list(CLASSES)
    assert scout.__doc__ is None
    import matplotlib.pyplot
    import scipy.stats
    assert scout.np is np and scout.pd is pd and scout.plt is matplotlib.pyplot
    assert scout.gaussian_kde is scipy.stats.gaussian_kde
    from tarvex.data.utils import auto_type_classification
    assert scout.auto_type_classification is auto_type_classification


@pytest.mark.parametrize("name", list(CLASSES))
def test_class_shape(name):
    cls = getattr(scout, name)
    assert type(cls) is type and cls.__bases__ == (object,)
    assert cls.__module__ == "tarvex.data.scout" and cls.__qualname__ == name
    assert cls.__doc__ == CLASS_DOCS.get(name)
    own = [k for k in vars(cls) if k not in ("__module__", "__doc__", "__dict__", "__weakref__", "__qualname__")]
    assert own == [m for m, _ in CLASSES[name]]
    for method, params in CLASSES[name]:
        f = vars(cls)[method]
        assert f.__name__ == method and f.__qualname__ == f"{name}.{method}"
        assert f.__doc__ == METHOD_DOCS.get((name, method))
        sig = inspect.signature(getattr(cls, method))
        assert list(sig.parameters) == ["self"] + list(params)
        assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in sig.parameters.values())
        assert {k: p.default for k, p in list(sig.parameters.items())[1:]} == params
        defaults = tuple(d for d in params.values() if d is not E) or None
        assert f.__defaults__ == defaults
        if defaults:
            assert all(a is b for a, b in zip(f.__defaults__, f.__defaults__))  # made once
            assert all(type(a) is type(b) for a, b in zip(f.__defaults__, defaults))


class _Twin:
    """Pure-Python twins of the description classes, for CPython's wording of argument errors."""

    class DataDescriber:
        def __init__(self, data):
            pass

        def describe_onetype(self, meta_info):
            pass

        def describe(self):
            pass

        def scout_describe(self):
            pass

    class HisDensityPlot:
        def __init__(self):
            pass

        def plot(self, x, jupyter, unique_num):
            pass


def _message(call):
    with pytest.raises(TypeError) as info:
        call()
    return str(info.value)


@pytest.mark.parametrize("call", [
    lambda m: m.DataDescriber(),
    lambda m: m.DataDescriber(1, 2),
    lambda m: m.DataDescriber(frame=1),
    lambda m: m.DataDescriber(pd.DataFrame()).describe(1),
    lambda m: m.DataDescriber(pd.DataFrame()).scout_describe(x=1),
    lambda m: m.DataDescriber(pd.DataFrame()).describe_onetype(),
    lambda m: m.DataDescriber(pd.DataFrame()).describe_onetype({}, meta_info={}),
    lambda m: m.DataDescriber(pd.DataFrame()).describe_onetype(meta={}),
    lambda m: m.HisDensityPlot(1),
    lambda m: m.HisDensityPlot().plot(),
    lambda m: m.HisDensityPlot().plot(np.arange(3), False),
    lambda m: m.HisDensityPlot().plot(np.arange(3), False, 3, 4),
    lambda m: m.HisDensityPlot().plot(np.arange(3), False, unique_nums=3),
])
def test_argument_errors_read_as_cpython(call):
    assert _message(lambda: call(scout)) == _message(lambda: call(_Twin))


def test_constructor_keeps_the_frame_itself():
    df = pd.DataFrame({"a": [1]})
    d = scout.DataDescriber(data=df)
    assert d.data is df and vars(d) == {"data": df}
    assert vars(scout.HisDensityPlot()) == {}


def test_methods_read_library_names_at_call_time(monkeypatch):
    seen = []

    class Spy(types.ModuleType):
        def __getattr__(self, name):
            seen.append(name)
            return getattr(np, name)

    monkeypatch.setattr(scout, "np", Spy("np"))
    kde_calls = []

    def kde(x):
        kde_calls.append(x)
        return lambda points: np.zeros(len(points))

    monkeypatch.setattr(scout, "gaussian_kde", kde)
    his = scout.HisDensityPlot().plot(np.arange(5.0), jupyter=False, unique_num=5)
    assert "histogram" in seen and len(kde_calls) == 1 and his["10"]["density"] == [0.0] * 5

    made = []

    class Recorder:
        def __init__(self):
            made.append(self)

        def plot(self, x, jupyter, unique_num):
            return ("summary", list(x), jupyter, unique_num)

    monkeypatch.setattr(scout, "HisDensityPlot", Recorder)
    monkeypatch.setattr(scout, "auto_type_classification", lambda fea: "kind")
    df = pd.DataFrame({"a": [1.0, np.nan, 2.0, 2.0]})
    d = scout.DataDescriber(df)
    assert d.describe()[2]["features"]["a"]["numerical"]["histogram"] == ("summary", [1.0, 2.0, 2.0], False, 3)
    assert d.describe()[2]["features"]["a"]["type"] == "kind"
    assert d.scout_describe()[2]["features"]["a"]["numerical"]["histogram"] == ("summary", [1.0, 2.0, 2.0], True, 2)
    assert len(made) == 3


# Under ./tx sanitize the modules need the preloaded sanitizer runtime and its settings.
SANITIZER_ENV = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")


def _run(code):
    env = {"MPLBACKEND": "Agg", "PYTHONPATH": str(ROOT), "PATH": "/usr/bin:/bin"}
    env.update({k: os.environ[k] for k in SANITIZER_ENV if k in os.environ})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=ROOT, capture_output=True, text=True,
                          env=env)


@pytest.mark.parametrize("utils, message", [
    ("None", "import of tarvex.data.utils halted; None in sys.modules"),
    ("types.ModuleType('tarvex.data.utils')", "cannot import name 'auto_type_classification' from 'tarvex.data.utils'"),
])
def test_import_fails_cleanly_without_the_host_utilities(utils, message):
    r = _run(f"""
        import sys, types
        import tarvex.data
        sys.modules["tarvex.data.utils"] = {utils}
        try:
            import tarvex.data.scout
        except ImportError as e:
            print("ImportError:", e)
        print("tarvex.data.scout" in sys.modules, hasattr(tarvex.data, "scout"))
        """)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("ImportError: " + message)
    assert lines[1] == "False False"


def test_import_changes_no_process_state():
    r = _run("""
        import random, warnings, copy
        import numpy, pandas, matplotlib, seaborn, networkx, ipywidgets
        import scipy.stats, sklearn.preprocessing, IPython.display, matplotlib.colors
        from matplotlib import pyplot
        import tarvex.data.utils
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import scipy.stats.kde  # the deprecated path warns once, on its own import
        random.seed(5); numpy.random.seed(5)
        before = (list(warnings.filters), random.getstate(), numpy.random.get_state()[1].tolist(),
                  dict(matplotlib.rcParams), matplotlib.get_backend(), pandas.get_option("display.max_rows"))
        import tarvex.data.scout
        after = (list(warnings.filters), random.getstate(), numpy.random.get_state()[1].tolist(),
                 dict(matplotlib.rcParams), matplotlib.get_backend(), pandas.get_option("display.max_rows"))
        print([a == b for a, b in zip(before, after)])
        """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "[True, True, True, True, True, True]"
