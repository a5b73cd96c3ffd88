"""Diagnosis front end (tarvex.workflow.checkup_api.CheckupAPI): tests, views and model_diagnose.

The experiment, its result objects, the Graph classes and the notebook display functions are
replaced by recorders, so every test checks exactly which calls the front end makes.
"""
import inspect
from types import SimpleNamespace

import pandas as pd
import pytest

import tarvex.workflow.checkup_api as ck
from tarvex.workflow.checkup_api import CheckupAPI


def rec(label, name):
    """The token a recorder returns for label.name(...) (unless told otherwise)."""
    return ("rec", label, name)


class Recorder:
    """Every attribute is a function that logs (label, name, args, kwargs) and returns
    `returns[name]` (an exception there is raised) or the token rec(label, name)."""

    def __init__(self, label, log, returns=None):
        self._label, self._log, self._returns = label, log, dict(returns or {})

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def call(*args, **kwargs):
            self._log.append((self._label, name, args, kwargs))
            r = self._returns.get(name, rec(self._label, name))
            if isinstance(r, Exception):
                raise r
            return r

        return call


FAMILY_OF = {"get_resilience": "resilience_obj", "get_reliability": "reliability_obj",
             "get_robust": "robustness_obj", "get_weakness": "weakspot_obj",
             "get_overfitting": "overfitting_obj", "get_underfitting": "underfitting_obj",
             "get_residual": "residual_obj", "get_accuracy": "accuracy_obj"}


class FakeExperiment:
    """An experiment whose factories log their calls and return recorders (one new object per call)."""

    def __init__(self, log, names=("a", "b", "c", "d"), inactive=(), task_type="Classification"):
        self.data = SimpleNamespace(nfeature_names=list(names), inactive_feature=list(inactive))
        self.task_type = task_type
        self.log = log
        self.fail = set()           # factory names that raise
        self.returns = {}           # per stored label: what its members return
        self.made = []

    def __getattr__(self, name):
        if name not in FAMILY_OF:
            raise AttributeError(name)

        def factory(*args, **kwargs):
            self.log.append(("experiment", name, args, kwargs))
            if name in self.fail:
                raise RuntimeError("factory failed")
            label = FAMILY_OF[name]
            obj = Recorder(label, self.log, self.returns.get(label))
            if label == "reliability_obj":
                obj.reliability = Recorder("reliability", self.log, self.returns.get("reliability"))
            if label == "accuracy_obj":
                obj.metrics_list = ["ACC", "AUC"]
                obj.scoring = [["Train", 1.0, 0.9], ["Test", 0.8, 0.7]]
            self.made.append(obj)
            return obj

        return factory


@pytest.fixture
def log():
    return []


@pytest.fixture
def env(log, monkeypatch):
    """Recorders in place of the Graph classes, TxWidget, display and clear_output."""
    for name in ("ResilienceGraph", "ReliabilityGraph", "RobustnessGraph", "WeakspotGraph", "OverfitGraph",
                 "ResidualGraph", "AccuracyGraph", "TxWidget"):
        monkeypatch.setattr(ck, name, Recorder(name, log))
    ipy = Recorder("ipython", log)
    monkeypatch.setattr(ck, "display", ipy.display)
    monkeypatch.setattr(ck, "clear_output", ipy.clear_output)
    return SimpleNamespace(log=log, monkeypatch=monkeypatch)


@pytest.fixture
def exp(log):
    return FakeExperiment(log)


@pytest.fixture
def api(exp, env):
    return CheckupAPI(exp, "m")


# ---------------------------------------------------------------------------------------------------
# Module, class and constructor


def test_module_names_and_method_order():
    from tarvex.dashboard.widgets import TxWidget
    from tarvex.diagnoser.accuracy_evaluation import AccuracyGraph
    from tarvex.diagnoser.reliability_evaluation import ReliabilityGraph
    from tarvex.diagnoser.resilience import ResilienceGraph
    from tarvex.diagnoser.stress_probe import RobustnessGraph
    from tarvex.diagnoser.weakness_detection import WeakspotGraph

    assert ck.TxWidget is TxWidget and ck.ResilienceGraph is ResilienceGraph
    assert ck.ReliabilityGraph is ReliabilityGraph and ck.RobustnessGraph is RobustnessGraph
    assert ck.WeakspotGraph is WeakspotGraph and ck.AccuracyGraph is AccuracyGraph
    assert ck.pd is pd
    methods = [k for k, v in vars(CheckupAPI).items() if callable(v)]
    assert methods == [
        "__init__", "model_diagnose", "resilience", "resilience_perf", "resilience_density_shift",
        "resilience_histogram_shift", "resilience_psi", "reliability", "reliability_psi", "reliability_perf",
        "reliability_marginal", "reliability_result", "robustness", "robustness_perf", "robustness_perf_worst",
        "weakspot", "weakspot_plot", "weakspot_result", "overfitting", "overfitting_plot", "overfitting_result",
        "underfitting", "underfitting_plot", "underfitting_result", "residual", "residual_plot", "accuracy",
        "accuracy_result", "accuracy_plot"]
    assert CheckupAPI.__doc__ is None and CheckupAPI.__module__ == "tarvex.workflow.checkup_api"


def test_missing_graph_class_fails_the_import():
    import subprocess
    import sys

    code = ("import tarvex.diagnoser.weakness_detection as wd\n"
            "del wd.WeakspotGraph\n"
            "try:\n"
            "    import tarvex.workflow.checkup_api\n"
            "except ImportError as e:\n"
            "    print(type(e).__name__, e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.startswith("ImportError cannot import name 'WeakspotGraph' from 'tarvex.diagnoser.weakness_detection'")


SLICE_ARGS = ["feature1", "feature2", "method", "threshold", "support"]


@pytest.mark.parametrize("method, params", [
    ("__init__", [("experiment", None), ("model", "")]),
    ("model_diagnose", [("show", None), ("immu_feature", "None"), ("target_feature", None),
                        ("perturb_features", "All Features"), ("slice_features", None), ("alpha", 0.1),
                        ("bins", 10), ("step", 0.01), ("figsize", (8, 6)), ("slice_method", "histogram"),
                        ("threshold", 1.1), ("min_sample", 20)]),
    ("resilience", ["sample_feature"]),
    ("resilience_perf", [("figsize", (8, 6))]),
    ("resilience_density_shift", ["show_feature", "alpha", ("figsize", (8, 6))]),
    ("resilience_histogram_shift", ["show_feature", "alpha", ("figsize", (8, 6))]),
    ("resilience_psi", ["show_feature", "alpha", ("figsize", (8, 6))]),
    ("reliability", ["alpha"]),
    ("reliability_psi", ["threshold_ratio", ("figsize", (8, 6))]),
    ("reliability_perf", [("figsize", (8, 6))]),
    ("reliability_marginal", ["feature_name", "bins", "threshold_ratio", ("figsize", (8, 9))]),
    ("reliability_result", []),
    ("robustness", ["feature", "step"]),
    ("robustness_perf", [("figsize", (8, 6))]),
    ("robustness_perf_worst", ["alpha", ("figsize", (8, 6))]),
    ("weakspot", SLICE_ARGS), ("weakspot_plot", [("figsize", (8, 9))]), ("weakspot_result", []),
    ("overfitting", SLICE_ARGS), ("overfitting_plot", [("figsize", (8, 9))]), ("overfitting_result", []),
    ("underfitting", SLICE_ARGS), ("underfitting_plot", [("figsize", (8, 9))]), ("underfitting_result", []),
    ("residual", []), ("residual_plot", ["feature", ("figsize", (8, 6))]),
    ("accuracy", []), ("accuracy_result", []), ("accuracy_plot", []),
])
def test_signatures(method, params):
    sig = inspect.signature(getattr(CheckupAPI, method))
    got = []
    for p in list(sig.parameters.values())[1:]:
        assert p.kind is p.POSITIONAL_OR_KEYWORD
        got.append(p.name if p.default is p.empty else (p.name, p.default))
    assert got == params
    assert getattr(CheckupAPI, method).__qualname__ == "CheckupAPI." + method


@pytest.mark.parametrize("names, inactive, expected", [
    (["a", "b", "c", "d"], ["c"], ["a", "b", "d"]),
    (["a", "b", "c", "d"], [], ["a", "b", "c", "d"]),
    (["a", "b", "a"], ["b"], ["a", "a"]),
    ([], ["x"], []),
])
def test_numeric_feature_list(log, names, inactive, expected):
    exp = FakeExperiment(log, names=names, inactive=inactive)
    api = CheckupAPI(exp, "m")
    assert vars(api) == {"experiment": exp, "model": "m", "numer_feature_lis": expected}
    exp.data.inactive_feature.append("a")  # later changes are not seen
    assert api.numer_feature_lis == expected
    assert log == []


def test_constructor_keywords_and_errors(log):
    exp = FakeExperiment(log)
    api = CheckupAPI(model="gbm", experiment=exp)
    assert api.model == "gbm" and api.experiment is exp
    with pytest.raises(AttributeError):
        CheckupAPI()  # no experiment: no data
    with pytest.raises(TypeError):
        CheckupAPI(SimpleNamespace(data=SimpleNamespace(nfeature_names=None, inactive_feature=[])))
    with pytest.raises(TypeError):
        CheckupAPI(exp, "m", "surplus")


# ---------------------------------------------------------------------------------------------------
# Guards: every view before its test


VIEWS = [
    ("resilience_perf", (), "resilience"), ("resilience_density_shift", ("a", 0.1), "resilience"),
    ("resilience_histogram_shift", ("a", 0.1), "resilience"), ("resilience_psi", ("a", 0.1), "resilience"),
    ("reliability_psi", (1.1,), "reliability"), ("reliability_perf", (), "reliability"),
    ("reliability_marginal", ("a", 10, 1.1), "reliability"), ("reliability_result", (), "reliability"),
    ("robustness_perf", (), "robustness"), ("robustness_perf_worst", (0.1,), "robustness"),
    ("weakspot_plot", (), "weakspot"), ("weakspot_result", (), "weakspot"),
    ("overfitting_plot", (), "overfitting"), ("overfitting_result", (), "overfitting"),
    ("underfitting_plot", (), "underfitting"), ("underfitting_result", (), "underfitting"),
    ("residual_plot", ("a",), "residual"), ("accuracy_result", (), "accuracy"), ("accuracy_plot", (), "accuracy"),
]
TESTS = {"resilience": ("x",), "reliability": (0.1,), "robustness": ("a", 0.01),
         "weakspot": ("a", "b", "histogram", 1.1, 20), "overfitting": ("a", "b", "histogram", 1.1, 20),
         "underfitting": ("a", "b", "histogram", 1.1, 20), "residual": (), "accuracy": ()}


@pytest.mark.parametrize("view, args, test", VIEWS)
def test_guard_before_the_test(api, log, capsys, view, args, test):
    # every other family has run: none of their results is seen by this view
    exp_rt = api.experiment
    exp_rt.task_type = "Regression"
    for other, targs in TESTS.items():
        if other != test:
            getattr(api, other)(*targs)
    before = list(log)
    assert getattr(api, view)(*args) is None
    assert capsys.readouterr().out == "Please run %s() first\n" % test
    assert log == before
    assert not hasattr(api, test + "_obj")


# ---------------------------------------------------------------------------------------------------
# Call shapes of every family: test, then view


def E(name, *args, **kwargs):
    return ("experiment", name, ("m",) + args, kwargs)


R_REC = rec("reliability", "diagnose_perf")

SHAPES = [
    # test call, expected factory call, view call, expected calls of the view
    (("resilience", "x"), E("get_resilience", "x"), ("resilience_perf",),
     [("resilience_obj", "diagnose_perf", (), {}),
      ("ResilienceGraph", "plot_perf", (rec("resilience_obj", "diagnose_perf"), (8, 6)), {})]),
    (("resilience", "x"), E("get_resilience", "x"), ("resilience_density_shift", "f", 0.2, (3, 4)),
     [("resilience_obj", "diagnose_single_separated", (), {"alpha": 0.2, "x_feature_name": "f",
                                                            "plot_type": "density_shift"}),
      ("ResilienceGraph", "plot_shift_density", (rec("resilience_obj", "diagnose_single_separated"), (3, 4)), {})]),
    (("resilience", "x"), E("get_resilience", "x"), ("resilience_histogram_shift", "f", 0.2),
     [("resilience_obj", "diagnose_single_separated", (), {"alpha": 0.2, "x_feature_name": "f",
                                                            "plot_type": "histogram_shift"}),
      ("ResilienceGraph", "plot_shift_histogram", (rec("resilience_obj", "diagnose_single_separated"), (8, 6)),
       {})]),
    (("resilience", "x"), E("get_resilience", "x"), ("resilience_psi", "f", 0.3),
     [("resilience_obj", "diagnose_single_separated", (), {"alpha": 0.3, "x_feature_name": "f", "plot_type": "psi"}),
      ("ResilienceGraph", "plot_psi", (rec("resilience_obj", "diagnose_single_separated"), (8, 6)), {})]),
    (("reliability", 0.2), E("get_reliability", alpha=0.2, depth=7), ("reliability_psi", 1.3),
     [("reliability", "diagnose_psi", (1.3,), {}),
      ("ReliabilityGraph", "plot_psi", (rec("reliability", "diagnose_psi"),), {"figsize": (8, 6)})]),
    (("reliability", 0.2), E("get_reliability", alpha=0.2, depth=7), ("reliability_perf", (5, 5)),
     [("reliability", "diagnose_perf", (), {}), ("ReliabilityGraph", "plot_perf", (R_REC,), {"figsize": (5, 5)})]),
    (("reliability", 0.2), E("get_reliability", alpha=0.2, depth=7), ("reliability_marginal", "f", 7, 1.2),
     [("reliability", "diagnose_marginal", ("f",), {"bins": 7, "threshold_ratio": 1.2}),
      ("ReliabilityGraph", "plot_marginal", (rec("reliability", "diagnose_marginal"),), {"figsize": (8, 9)})]),
    (("robustness", ["a"], 0.02), E("get_robust", ["a"], 0.02), ("robustness_perf",),
     [("robustness_obj", "diagnose_perf", (), {}),
      ("RobustnessGraph", "plot_perf", (rec("robustness_obj", "diagnose_perf"),), {"figsize": (8, 6)})]),
    (("robustness", "a", 0.02), E("get_robust", "a", 0.02), ("robustness_perf_worst", 0.2),
     [("robustness_obj", "diagnose_perf_worst", (), {"worst_ratio": 0.2, "xaxis": "noise_level"}),
      ("RobustnessGraph", "plot_perf_worst", (rec("robustness_obj", "diagnose_perf_worst"),), {"figsize": (8, 6)})]),
    (("weakspot", "a", "b", "tree", 1.2, 5),
     E("get_weakness", fidx1="a", fidx2="b", method="tree", threshold_ratio=1.2, min_support=5), ("weakspot_plot",),
     [("weakspot_obj", "diagnose_plot", ("a", "b"), {}),
      ("WeakspotGraph", "plot_weakspot", (rec("weakspot_obj", "diagnose_plot"),),
       {"plot_response": False, "figsize": (8, 9)})]),
    (("weakspot", "a", "b", "tree", 1.2, 5),
     E("get_weakness", fidx1="a", fidx2="b", method="tree", threshold_ratio=1.2, min_support=5), ("weakspot_result",),
     [("weakspot_obj", "diagnose_result", ("a", "b"), {}),
      ("WeakspotGraph", "plot_result", (rec("weakspot_obj", "diagnose_result"),), {})]),
    (("overfitting", "a", None, "histogram", 1.1, 20),
     E("get_overfitting", fidx1="a", fidx2=None, method="histogram", threshold_ratio=1.1, min_support=20),
     ("overfitting_plot", (6, 6)),
     [("overfitting_obj", "diagnose_plot", ("a", None), {}),
      ("OverfitGraph", "plot_overfit", (rec("overfitting_obj", "diagnose_plot"),), {"figsize": (6, 6)})]),
    (("overfitting", "a", None, "histogram", 1.1, 20),
     E("get_overfitting", fidx1="a", fidx2=None, method="histogram", threshold_ratio=1.1, min_support=20),
     ("overfitting_result",),
     [("overfitting_obj", "diagnose_result", ("a", None), {}),
      ("OverfitGraph", "plot_result", (rec("overfitting_obj", "diagnose_result"),), {})]),
    (("underfitting", "c", "d", "histogram", 2, 3),
     E("get_underfitting", fidx1="c", fidx2="d", method="histogram", threshold_ratio=2, min_support=3),
     ("underfitting_plot",),
     [("underfitting_obj", "diagnose_plot", ("c", "d"), {}),
      ("OverfitGraph", "plot_overfit", (rec("underfitting_obj", "diagnose_plot"),), {"figsize": (8, 9)})]),
    (("underfitting", "c", "d", "histogram", 2, 3),
     E("get_underfitting", fidx1="c", fidx2="d", method="histogram", threshold_ratio=2, min_support=3),
     ("underfitting_result",),
     [("underfitting_obj", "diagnose_result", ("c", "d"), {}),
      ("OverfitGraph", "plot_result", (rec("underfitting_obj", "diagnose_result"),), {})]),
    # the figure size reaches the residual chart
    (("residual",), E("get_residual"), ("residual_plot", "f", (4, 3)),
     [("residual_obj", "diagnose_residual", (), {"feature_name": "f"}),
      ("ResidualGraph", "plot_residual", (rec("residual_obj", "diagnose_residual"),), {"figsize": (4, 3)})]),
    (("residual",), E("get_residual"), ("residual_plot", None),
     [("residual_obj", "diagnose_residual", (), {"feature_name": None}),
      ("ResidualGraph", "plot_residual", (rec("residual_obj", "diagnose_residual"),), {"figsize": (8, 6)})]),
    (("accuracy",), E("get_accuracy"), ("accuracy_plot",),
     [("accuracy_obj", "diagnose_plot", (), {}),
      ("AccuracyGraph", "plot_accuracy", (rec("accuracy_obj", "diagnose_plot"),), {})]),
]


@pytest.mark.parametrize("test, factory_call, view, view_calls", SHAPES,
                         ids=[s[2][0] + "-" + str(i) for i, s in enumerate(SHAPES)])
def test_call_shapes(api, exp, log, test, factory_call, view, view_calls):
    assert getattr(api, test[0])(*test[1:]) is None
    assert log == [factory_call]
    # keyword order of the factory call
    assert list(log[0][3]) == list(factory_call[3])
    family = FAMILY_OF[factory_call[1]]
    assert getattr(api, family) is exp.made[-1]
    del log[:]
    assert getattr(api, view[0])(*view[1:]) is None
    assert log == view_calls
    # a second view call asks the stored object again; the test is not run again
    del log[:]
    getattr(api, view[0])(*view[1:])
    assert log == view_calls


def test_slice_test_stores_features_and_result(api, exp, log):
    api.weakspot("a", "b", "histogram", 1.1, 20)
    first = api.weakspot_obj
    assert (api.weakspot_f1, api.weakspot_f2) == ("a", "b")
    api.weakspot("c", "c", "tree", 1.5, 10)  # the same feature twice: one feature
    assert (api.weakspot_f1, api.weakspot_f2) == ("c", None) and api.weakspot_obj is not first
    assert not hasattr(api, "overfitting_f1") and not hasattr(api, "overfitting_obj")


@pytest.mark.parametrize("f1, f2, sent", [
    ("a", "None", None), ("a", "a", None), ("a", None, None), ("a", "b", "b"), ("None", "b", "b"),
    ("a", "none", "none"), (3, 3.0, None),
])
def test_pairing_rule(api, log, f1, f2, sent):
    api.overfitting(f1, f2, "histogram", 1.1, 20)
    assert log[0][3]["fidx1"] == f1 and log[0][3]["fidx2"] == sent
    assert api.overfitting_f1 == f1 and api.overfitting_f2 == sent


@pytest.mark.parametrize("test", ["weakspot", "overfitting", "underfitting"])
def test_failed_slice_test_keeps_features_with_their_result(api, exp, log, capsys, test):
    getattr(api, test)("a", "b", "histogram", 1.1, 20)
    old = getattr(api, test + "_obj")
    exp.fail.add({"weakspot": "get_weakness", "overfitting": "get_overfitting",
                  "underfitting": "get_underfitting"}[test])
    with pytest.raises(RuntimeError, match="factory failed"):
        getattr(api, test)("c", "d", "tree", 2.0, 5)
    assert getattr(api, test + "_obj") is old
    assert (getattr(api, test + "_f1"), getattr(api, test + "_f2")) == ("a", "b")
    del log[:]
    getattr(api, test + "_plot")()
    assert log[0][2] == ("a", "b")  # the older result is asked about its own features

    # a failing first run leaves the family without result or features: the views keep guarding
    fresh = CheckupAPI(exp, "m")
    with pytest.raises(RuntimeError):
        getattr(fresh, test)("c", "d", "tree", 2.0, 5)
    assert not any(hasattr(fresh, test + s) for s in ("_f1", "_f2", "_obj"))
    getattr(fresh, test + "_result")()
    assert capsys.readouterr().out == "Please run %s() first\n" % test


@pytest.mark.parametrize("test, args, factory", [
    ("resilience", ("x",), "get_resilience"), ("reliability", (0.1,), "get_reliability"),
    ("robustness", ("a", 0.01), "get_robust"), ("residual", (), "get_residual"), ("accuracy", (), "get_accuracy"),
])
def test_failed_test_keeps_the_earlier_result(api, exp, test, args, factory):
    getattr(api, test)(*args)
    old = getattr(api, test + "_obj")
    exp.fail.add(factory)
    with pytest.raises(RuntimeError):
        getattr(api, test)(*args)
    assert getattr(api, test + "_obj") is old


@pytest.mark.parametrize("given, sent", [("None", None), (None, None), ("none", "none"), ("", ""),
                                         (["None"], ["None"]), ("age", "age")])
def test_resilience_sentinel(api, log, given, sent):
    api.resilience(given)
    assert log == [E("get_resilience", sent)]


def test_robustness_sentinel(api, log):
    api.robustness("All Features", 0.01)
    assert log[0][2][1] is api.numer_feature_lis and log[0][2][2] == 0.01
    names = ["a", "b"]
    api.robustness(names, 0.03)
    assert log[1][2][1] is names
    api.robustness("all features", 0.03)
    assert log[2][2][1] == "all features"


def test_experiment_and_model_are_read_at_every_test(api, log):
    other = FakeExperiment(log)
    api.experiment, api.model = other, "other"
    api.residual()
    assert log == [("experiment", "get_residual", ("other",), {})]
    assert api.residual_obj is other.made[0]


# ---------------------------------------------------------------------------------------------------
# Notifications of the slice chart views, printed and displayed results


@pytest.mark.parametrize("test, view, graph", [
    ("weakspot", "weakspot_plot", "WeakspotGraph"), ("overfitting", "overfitting_plot", "OverfitGraph"),
    ("underfitting", "underfitting_plot", "OverfitGraph"),
])
@pytest.mark.parametrize("returned, notified", [("No slice found", True), (type("Text", (str,), {})("sub"), True),
                                                (None, False), (b"bytes", False), (object(), False)])
def test_slice_chart_notification(env, exp, log, test, view, graph, returned, notified):
    env.monkeypatch.setattr(ck, graph, Recorder(graph, log, {"plot_weakspot": returned, "plot_overfit": returned}))
    api = CheckupAPI(exp, "m")
    getattr(api, test)("a", None, "histogram", 1.1, 20)
    del log[:]
    assert getattr(api, view)() is None
    tail = log[2:]
    if notified:
        assert tail == [("ipython", "clear_output", (), {}),
                        ("TxWidget", "notification", (), {"text": returned, "signal_type": "info"}),
                        ("ipython", "display", (rec("TxWidget", "notification"),), {})]
    else:
        assert tail == []


def test_slice_notification_with_the_real_widget(env, exp, log):
    from tarvex.dashboard.widgets import TxWidget

    env.monkeypatch.setattr(ck, "TxWidget", TxWidget)
    env.monkeypatch.setattr(ck, "WeakspotGraph", Recorder("WeakspotGraph", log, {"plot_weakspot": "Nothing weak"}))
    api = CheckupAPI(exp, "m")
    api.weakspot("a", None, "histogram", 1.1, 20)
    api.weakspot_plot()
    shown = [entry[2][0] for entry in log if entry[:2] == ("ipython", "display")]
    assert len(shown) == 1 and "Nothing weak" in shown[0].value
    assert "tx-notification-info" in shown[0]._dom_classes


def test_reliability_result_prints_four_lines(api, exp, capsys):
    exp.returns["reliability"] = {"diagnose_result": {"title": "Title", "coverage": 0.91, "bandwidth": "bw 3"}}
    api.reliability(0.1)
    assert api.reliability_result() is None
    assert capsys.readouterr().out == "Title\n \n0.91\nbw 3\n"


def test_reliability_result_missing_key_after_printed_lines(api, exp, capsys):
    exp.returns["reliability"] = {"diagnose_result": {"title": "T", "bandwidth": 1}}
    api.reliability(0.1)
    with pytest.raises(KeyError):
        api.reliability_result()
    assert capsys.readouterr().out == "T\n \n"


def test_accuracy_table(api, log):
    api.accuracy()
    del log[:]
    assert api.accuracy_result() is None
    (entry,) = log
    assert entry[:2] == ("ipython", "display")
    df = entry[2][0]
    assert list(df.columns) == [" ", "ACC", "AUC"]
    assert df.values.tolist() == [["Train", 1.0, 0.9], ["Test", 0.8, 0.7]]
    assert api.accuracy_obj.metrics_list == ["ACC", "AUC"]
    api.accuracy_obj.metrics_list = ("ACC", "AUC")  # a list is required
    with pytest.raises(TypeError):
        api.accuracy_result()


def test_accuracy_plot_on_regression(api, exp, log, capsys):
    exp.task_type = "Regression"
    api.accuracy_plot()
    assert capsys.readouterr().out == "Please run accuracy() first\n"
    api.accuracy()
    del log[:]
    api.accuracy_plot()
    assert capsys.readouterr().out == "Not support for regression\n"
    assert log == []


# ---------------------------------------------------------------------------------------------------
# model_diagnose


class Calls:
    """Stands in for the tests and views on one CheckupAPI object (instance attributes)."""

    METHODS = ["resilience", "resilience_perf", "resilience_density_shift", "resilience_histogram_shift",
               "resilience_psi", "reliability", "reliability_psi", "reliability_perf", "reliability_marginal",
               "reliability_result", "robustness", "robustness_perf", "robustness_perf_worst", "weakspot",
               "weakspot_plot", "weakspot_result", "overfitting", "overfitting_plot", "overfitting_result",
               "underfitting", "underfitting_plot", "underfitting_result", "residual", "residual_plot",
               "accuracy", "accuracy_result", "accuracy_plot"]

    def __init__(self, api):
        self.log = []
        for name in self.METHODS:
            setattr(api, name, self._make(name))

    def _make(self, name):
        def call(*args, **kwargs):
            self.log.append((name, args, kwargs))
            return "dropped"
        return call


FS = {"figsize": (8, 6)}
SL = ("f0", "f1", "histogram", 1.1, 20)

DIAGNOSE_KEYS = [
    ("resilience_perf", [("resilience", ("None",), {}), ("resilience_perf", (), FS)]),
    ("resilience_shift_density", [("resilience", ("None",), {}), ("resilience_density_shift", (None, 0.1), FS)]),
    ("resilience_shift_histogram", [("resilience", ("None",), {}),
                                    ("resilience_histogram_shift", (None, 0.1), FS)]),
    ("resilience_psi", [("resilience", ("None",), {}), ("resilience_psi", (None, 0.1), FS)]),
    ("reliability_perf", [("reliability", (0.1,), {}), ("reliability_perf", (), FS)]),
    ("reliability_psi", [("reliability", (0.1,), {}), ("reliability_psi", (1.1,), FS)]),
    ("reliability_marginal", [("reliability", (0.1,), {}), ("reliability_marginal", (None, 10, 1.1), FS)]),
    ("reliability_result", [("reliability", (0.1,), {}), ("reliability_result", (), {})]),
    ("robustness_perf", [("robustness", ("All Features", 0.01), {}), ("robustness_perf", (), FS)]),
    ("robustness_perf_worst", [("robustness", ("All Features", 0.01), {}), ("robustness_perf_worst", (0.1,), FS)]),
    ("weakspot_plot", [("weakspot", SL, {}), ("weakspot_plot", (), FS)]),
    ("weakspot_result", [("weakspot", SL, {}), ("weakspot_result", (), {})]),
    ("overfit_plot", [("overfitting", SL, {}), ("overfitting_plot", (), FS)]),
    ("overfit_result", [("overfitting", SL, {}), ("overfitting_result", (), {})]),
    ("underfit_plot", [("underfitting", SL, {}), ("underfitting_plot", (), FS)]),
    ("underfit_result", [("underfitting", SL, {}), ("underfitting_result", (), {})]),
    ("accuracy_residual", [("residual", (), {}), ("residual_plot", (None,), FS)]),
    ("accuracy_result", [("accuracy", (), {}), ("accuracy_result", (), {})]),
    ("accuracy_plot", [("accuracy", (), {}), ("accuracy_plot", (), {})]),
]


@pytest.mark.parametrize("key, calls", DIAGNOSE_KEYS, ids=[k for k, _ in DIAGNOSE_KEYS])
def test_model_diagnose_keys_with_defaults(api, capsys, key, calls):
    rec_ = Calls(api)
    assert api.model_diagnose(key, slice_features=["f0", "f1", "ignored"]) is None
    assert rec_.log == calls
    assert capsys.readouterr().out == ""


def test_model_diagnose_passes_every_setting(api):
    rec_ = Calls(api)
    settings = dict(immu_feature="age", target_feature="bmi", perturb_features=["bmi"], slice_features=("x", "y"),
                    alpha=0.2, bins=5, step=0.05, figsize=(3, 3), slice_method="tree", threshold=1.5, min_sample=7)
    for key in ("resilience_psi", "reliability_marginal", "robustness_perf_worst", "underfit_plot",
                "accuracy_residual"):
        api.model_diagnose(key, **settings)
    fs = {"figsize": (3, 3)}
    assert rec_.log == [
        ("resilience", ("age",), {}), ("resilience_psi", ("bmi", 0.2), fs),
        ("reliability", (0.2,), {}), ("reliability_marginal", ("bmi", 5, 1.5), fs),
        ("robustness", (["bmi"], 0.05), {}), ("robustness_perf_worst", (0.2,), fs),
        ("underfitting", ("x", "y", "tree", 1.5, 7), {}), ("underfitting_plot", (), fs),
        ("residual", (), {}), ("residual_plot", ("bmi",), fs)]


@pytest.mark.parametrize("show", [None, "overfitting_plot", "resilience_density_shift", "Accuracy_plot",
                                  "weakspot", "accuracy_residual ", "", "underfitting_result", 19])
def test_model_diagnose_near_miss_keys_do_nothing(api, capsys, show):
    rec_ = Calls(api)
    assert api.model_diagnose(show, slice_features=["a"]) is None
    assert rec_.log == [] and capsys.readouterr().out == ""


def test_model_diagnose_without_arguments(api, log):
    assert api.model_diagnose() is None
    assert log == []


@pytest.mark.parametrize("slices, f0, f1", [(["age"], "age", None), ("age", "age", None), (("a", "b"), "a", "b")])
def test_model_diagnose_slice_features(api, slices, f0, f1):
    rec_ = Calls(api)
    api.model_diagnose("weakspot_result", slice_features=slices)
    assert rec_.log[0] == ("weakspot", (f0, f1, "histogram", 1.1, 20), {})


@pytest.mark.parametrize("key", ["weakspot_plot", "weakspot_result", "overfit_plot", "overfit_result",
                                 "underfit_plot", "underfit_result"])
def test_model_diagnose_slice_key_without_features(api, capsys, key):
    rec_ = Calls(api)
    assert api.model_diagnose(key) is None
    assert rec_.log == []
    assert "slice_features" in capsys.readouterr().out


def test_model_diagnose_slice_features_errors_come_first(api):
    rec_ = Calls(api)
    with pytest.raises(IndexError):
        api.model_diagnose("accuracy_plot", slice_features=[])
    with pytest.raises(TypeError):
        api.model_diagnose(None, slice_features=5)
    assert rec_.log == []
    api.model_diagnose("accuracy_plot")  # the other keys need no slice features
    assert [c[0] for c in rec_.log] == ["accuracy", "accuracy_plot"]


def test_model_diagnose_runs_real_tests_and_views(api, exp, log):
    api.model_diagnose("robustness_perf")
    api.model_diagnose("robustness_perf_worst")
    assert [e[1] for e in log if e[0] == "experiment"] == ["get_robust", "get_robust"]
    assert api.robustness_obj is exp.made[-1]
    api.model_diagnose("overfit_plot", slice_features="age")
    assert (api.overfitting_f1, api.overfitting_f2) == ("age", None)
    assert log[-1] == ("OverfitGraph", "plot_overfit", (rec("overfitting_obj", "diagnose_plot"),),
                       {"figsize": (8, 6)})


def test_model_diagnose_test_error_skips_the_view(api, exp, log):
    exp.fail.add("get_accuracy")
    with pytest.raises(RuntimeError):
        api.model_diagnose("accuracy_result")
    assert [e[1] for e in log] == ["get_accuracy"]
