"""Comparison front end (stand-in): two or three registered models of one experiment side by side.

`CompareAPI(experiment=..., model=[...])` compares the named registered models on four tests. Each
test computes and keeps its result on the object (`accuracy_obj`, `robustness_obj`,
`reliability_obj`, `resilience_obj`); the drawing calls that follow draw from the last run of their
test, each chart through pyplot into the notebook output area that is current when it is called.

- `accuracy()`; `accuracy_plot(metric)`: train and test scores of every model under one metric
  (`accuracy_obj.metric1` and `metric2` name the two headline metrics of the task).
- `robustness(features, alpha_step)`; `robustness_perf()`, `robustness_perf_worst(ratio)`: the
  scores under Gaussian input noise of standard deviation 0, 1, 2, 3 and 4 times `alpha_step` (in
  the features' own units) added to "All Features" (every active numeric feature) or to a list of
  features, run by `tarvex.diagnoser.stress_probe.RobustnessComp` on the held-out rows.
- `reliability(alpha)`; `reliability_coverage()`, `reliability_bandwidth()`: split-conformal
  intervals (or prediction sets) at the significance level `alpha`: empirical coverage against
  the expected 1 - alpha, and average bandwidth.
- `resilience(feature)`; `resilience_perf()`, `resilience_psi(ratio)`: scores on each model's
  worst 10%, 20%, ... 100% of the held-out samples (`feature`, or the word "None" for none, kept
  immune from the shift), and the PSI of the features between the worst `ratio` share and the rest.

Entries that name no model (the empty string, "Select Model") are left out of a model list, and a
name given twice is compared once. The front end takes the registered pipelines of the names when it
is made (`pipelines`) and compares those models in every test, also after a name is registered again
for another model. A copy (`copy.copy`) compares the same models, and the results of its tests are its
own: a test run on the copy leaves the original's results as they were, and the other way round.

A drawing call made before its test prints "Please run <test>() first" and draws nothing. Settings
a test cannot use (a significance level or a worst-sample ratio outside 0 to 1, a feature that a
compared model does not use) are refused with a ValueError that says why; the results of the last
accepted call stay in place.
"""
import numbers

import numpy as np
import pandas as pd

#: Entries of a model list that name no model (an unset name, the dropdowns' placeholder).
UNCHOSEN = ("", "Select Model")
#: Perturbed copies of the data per noise level in the robustness comparison.
ROBUST_ROUND_SIZE = 10
#: Features shown in the PSI comparison: the ones with the largest shift.
PSI_TOP = 10
#: The two headline metrics of each task, drawn by the accuracy view.
HEADLINE_METRICS = {"Regression": ("MSE", "R2"), "Classification": ("ACC", "AUC")}

_COLOURS = ["#08519c", "#e6550d", "#31a354", "#756bb1", "#636363"]


def _strict_share(x):
    """Whether x is a number strictly between 0 and 1."""
    return isinstance(x, numbers.Real) and not isinstance(x, bool) and 0 < x < 1


def _num(x):
    return "%g" % x if isinstance(x, numbers.Real) and not isinstance(x, bool) else repr(x)


def _colour(i):
    return _COLOURS[i % len(_COLOURS)]


class _OnColumns:
    """A registered pipeline fed with the experiment's active-feature matrix: it picks its own columns.

    Lets models trained on different feature subsets be perturbed on one common matrix.
    """

    def __init__(self, pipeline, index):
        self.pipeline = pipeline
        self.index = list(index)

    def __sklearn_tags__(self):
        return self.pipeline.__sklearn_tags__()

    def __sklearn_is_fitted__(self):
        return True

    @property
    def classes_(self):
        return self.pipeline.classes_

    def predict(self, X):
        return self.pipeline.predict(np.asarray(X)[:, self.index])

    def predict_proba(self, X):
        return self.pipeline.predict_proba(np.asarray(X)[:, self.index])


class AccuracyComparison:
    """Result of `CompareAPI.accuracy`.

    `metric1`, `metric2`: the two headline metrics; `metrics_list`: every metric of the task;
    `table`: one row per model and split ("Model", "Split", then one column per metric);
    `results`: model name to its `AccuracyEvaluation`.
    """

    def __init__(self, results, task_type):
        self.results = results
        first = next(iter(results.values()))
        self.metrics_list = list(first.metrics_list)
        self.metric1, self.metric2 = HEADLINE_METRICS.get(task_type, tuple(self.metrics_list[:2]))
        rows = [[name] + list(row) for name, res in results.items() for row in res.scoring]
        self.table = pd.DataFrame(rows, columns=["Model", "Split"] + self.metrics_list)


class ReliabilityComparison:
    """Result of `CompareAPI.reliability`.

    `alpha`: the significance level; `table`: "Model", "Coverage", "Expected Coverage",
    "Bandwidth"; `results`: model name to its split-conformal test.
    """

    def __init__(self, results, alpha):
        self.results = results
        self.alpha = alpha
        self.classification = next(iter(results.values())).classification
        self.table = pd.DataFrame(
            [[name, r.coverage, 1 - r.alpha, r.bandwidth] for name, r in results.items()],
            columns=["Model", "Coverage", "Expected Coverage", "Bandwidth"])


class ResilienceComparison:
    """Result of `CompareAPI.resilience`.

    `feature`: the immune feature or None; `y_label`: "MSE" or "AUC"; `table`: one row per worst-
    sample ratio, one column per model; `results`: model name to its `Resilience` test.
    """

    def __init__(self, results, feature):
        self.results = results
        self.feature = feature
        first = next(iter(results.values()))
        self.y_label = first.y_label
        self.ratios = list(first.ratios)
        self.records = {name: r.diagnose_perf() for name, r in results.items()}
        table = pd.DataFrame({"Worst Sample Ratio": self.ratios})
        for name, rec in self.records.items():
            table[name] = rec["data"][self.y_label].to_numpy()
        self.table = table


class CompareAPI:
    """Comparison of two or three registered models of one experiment.

    Parameters: `experiment` (the experiment object holding the data set and the registered
    pipelines) and `model` (a list of registered model names; "" and "Select Model" are skipped,
    repeated names count once). `model_names` lists the compared names and `pipelines` maps each
    to the pipeline it stood for when the front end was made.
    """

    def __init__(self, experiment=None, model=None):
        if experiment is None or not hasattr(experiment, "registered_pipeline"):
            raise TypeError("CompareAPI needs an experiment with registered models, got %r" % (experiment,))
        if isinstance(model, str) or not isinstance(model, (list, tuple)):
            raise TypeError("model must be a list of registered model names, got %r" % (model,))
        registered = experiment.registered_pipeline
        names = []
        for name in model:
            if isinstance(name, str) and name in UNCHOSEN:
                continue
            if not isinstance(name, str) or name not in registered:
                raise ValueError("Unknown model %r: choose among the registered models %s"
                                 % (name, ", ".join(map(repr, registered)) or "(none)"))
            if name not in names:
                names.append(name)
        if not names:
            raise ValueError("No model to compare: choose registered models (got %r)" % (list(model),))
        self.experiment = experiment
        self.model = model
        self.model_names = names
        self.pipelines = {name: registered[name] for name in names}
        self.task_type = experiment.data.task_type

    # -- helpers ---------------------------------------------------------------------------------
    def _guard(self, attr, test):
        if not hasattr(self, attr):
            print("Please run %s() first" % test)
            return None
        return getattr(self, attr)

    @staticmethod
    def _finish(plt, title, xlabel, ylabel):
        plt.title(title, fontsize=15)
        plt.xlabel(xlabel, fontsize=12)
        plt.ylabel(ylabel, fontsize=12)
        plt.tight_layout()
        plt.show()

    def _bars(self, values, title, ylabel, figsize, reference=None, reference_label=None):
        """One bar per model, each annotated with its value; an optional reference line."""
        import matplotlib.pyplot as plt

        plt.figure(figsize=figsize)
        names = list(values)
        pos = np.arange(len(names))
        bars = plt.bar(pos, [values[n] for n in names], width=0.5,
                       color=[_colour(i) for i in range(len(names))])
        for b, n in zip(bars, names):
            plt.annotate("%.4g" % values[n], (b.get_x() + b.get_width() / 2, b.get_height()),
                         ha="center", va="bottom", fontsize=10)
        if reference is not None:
            plt.axhline(reference, color="black", linestyle="--", linewidth=1, label=reference_label)
            plt.legend(loc="lower right")
        plt.xticks(pos, names)
        self._finish(plt, title, "Model", ylabel)

    # -- accuracy --------------------------------------------------------------------------------
    def accuracy(self):
        """Score every model on its training and held-out rows; kept in `accuracy_obj`."""
        results = {name: self.experiment.get_accuracy(pipe) for name, pipe in self.pipelines.items()}
        self.accuracy_obj = AccuracyComparison(results, self.task_type)

    def accuracy_plot(self, metric, figsize=(8, 6)):
        """Train and test scores of every model under `metric`, side by side."""
        obj = self._guard("accuracy_obj", "accuracy")
        if obj is None:
            return None
        if metric not in obj.metrics_list:
            raise ValueError("Unknown metric %r: choose one of %s" % (metric, ", ".join(obj.metrics_list)))
        import matplotlib.pyplot as plt

        table = obj.table
        plt.figure(figsize=figsize)
        pos = np.arange(len(self.model_names))
        width = 0.35
        for k, (split, colour) in enumerate((("Train", "#9ecae1"), ("Test", "#08519c"))):
            rows = table[table["Split"] == split].set_index("Model")
            values = [rows.loc[n, metric] for n in self.model_names]
            bars = plt.bar(pos + (k - 0.5) * width, values, width=width, color=colour, label=split)
            for b, v in zip(bars, values):
                plt.annotate("%.4g" % v, (b.get_x() + b.get_width() / 2, b.get_height()),
                             ha="center", va="bottom", fontsize=9)
        plt.xticks(pos, self.model_names)
        plt.legend(loc="best")
        self._finish(plt, "Accuracy: %s" % metric, "Model", metric)
        return None

    # -- robustness ------------------------------------------------------------------------------
    def robustness(self, features, alpha_step):
        """Perturb `features` ("All Features" or a list of names) with noise steps of `alpha_step`."""
        from ..diagnoser.stress_probe import RobustnessComp

        if isinstance(alpha_step, bool) or not isinstance(alpha_step, (int, float, np.integer, np.floating)) \
                or not alpha_step >= 0:
            raise ValueError("The noise step must be a number of at least 0, got %r" % (alpha_step,))
        data = self.experiment.data
        active = list(data.active_feature)
        meta = getattr(data, "meta_info", {})
        numeric = [f for f in active if meta.get(f, {}).get("type", "numerical") == "numerical"]
        if isinstance(features, str) and features == "All Features":
            cols = list(numeric)
        else:
            cols = [features] if isinstance(features, str) else list(features)
            unknown = [f for f in cols if f not in numeric]
            if unknown or not cols:
                raise ValueError("Cannot perturb %r: choose among the numeric features %s"
                                 % (unknown or cols, ", ".join(map(str, numeric))))
        if not cols:
            raise ValueError("The data has no numeric feature to perturb")
        estimators = {}
        for name in self.model_names:
            pipe = self.pipelines[name]
            own = list(pipe.get_feature_names())
            missing = [f for f in own if f not in active]
            if missing:
                raise ValueError("Model %r uses features that are not active: %r" % (name, missing))
            estimators[name] = pipe if own == active else _OnColumns(pipe, [active.index(f) for f in own])
        comp = RobustnessComp(estimators, feature_names=active, round_size=ROBUST_ROUND_SIZE,
                              std_step=alpha_step, change_col=cols, numer_feature_lis=numeric)
        comp.fit(data.test_x, data.test_y)
        self.robustness_obj = comp

    def robustness_perf(self, figsize=(8, 6)):
        """Scores over the five noise levels: one box per model and level, a line through the medians."""
        from ..diagnoser.stress_probe import RobustnessGraph

        comp = self._guard("robustness_obj", "robustness")
        if comp is None:
            return None
        RobustnessGraph.plot_perf(comp.diagnose_perf(), figsize=figsize)
        return None

    def robustness_perf_worst(self, ratio, figsize=(8, 6)):
        """Scores on the worst `ratio` share of the samples over the five noise levels."""
        from ..diagnoser.stress_probe import RobustnessGraph

        comp = self._guard("robustness_obj", "robustness")
        if comp is None:
            return None
        RobustnessGraph.plot_perf_worst(comp.diagnose_perf_worst(worst_ratio=ratio, xaxis="noise_level"),
                                        figsize=figsize)
        return None

    # -- reliability -----------------------------------------------------------------------------
    def reliability(self, alpha):
        """Split-conformal test of every model at the significance level `alpha` (0 < alpha < 1)."""
        if not _strict_share(alpha):
            raise ValueError("Cannot compare reliability at alpha = %s: the significance level alpha "
                             "(1 - the expected coverage) must lie strictly between 0 and 1" % _num(alpha))
        results = {name: self.experiment.get_reliability(pipe, alpha=alpha).reliability
                   for name, pipe in self.pipelines.items()}
        self.reliability_obj = ReliabilityComparison(results, alpha)

    def reliability_coverage(self, figsize=(8, 6)):
        """Empirical coverage of every model against the expected coverage 1 - alpha."""
        obj = self._guard("reliability_obj", "reliability")
        if obj is None:
            return None
        expected = 1 - obj.alpha
        self._bars(dict(zip(obj.table["Model"], obj.table["Coverage"])),
                   "Coverage (expected %.3g)" % expected, "Empirical coverage", figsize,
                   reference=expected, reference_label="Expected coverage")
        return None

    def reliability_bandwidth(self, figsize=(8, 6)):
        """Average interval width (regressor) or prediction-set size (classifier) of every model."""
        obj = self._guard("reliability_obj", "reliability")
        if obj is None:
            return None
        label = "Average set size" if obj.classification else "Average bandwidth"
        self._bars(dict(zip(obj.table["Model"], obj.table["Bandwidth"])),
                   "Bandwidth (alpha = %.3g)" % obj.alpha, label, figsize)
        return None

    # -- resilience ------------------------------------------------------------------------------
    def resilience(self, feature):
        """Worst-sample scores of every model; `feature` (or "None") is kept immune from the shift."""
        immune = None if isinstance(feature, str) and feature == "None" else feature
        if immune is not None:
            used = {name: list(pipe.get_feature_names()) for name, pipe in self.pipelines.items()}
            for name, own in used.items():
                if immune not in own:
                    common = [f for f in used[self.model_names[0]] if all(f in u for u in used.values())]
                    raise ValueError('Model %r does not use the feature %r, so it cannot be kept immune: choose "None" '
                                     "or a feature that every compared model uses (%s)"
                                     % (name, immune, ", ".join(map(str, common)) or "none"))
        results = {name: self.experiment.get_resilience(pipe, immune) for name, pipe in self.pipelines.items()}
        self.resilience_obj = ResilienceComparison(results, immune)

    def resilience_perf(self, figsize=(8, 6)):
        """Score of every model on its worst 10%, 20%, ... 100% of the samples."""
        obj = self._guard("resilience_obj", "resilience")
        if obj is None:
            return None
        import matplotlib.pyplot as plt

        plt.figure(figsize=figsize)
        table = obj.table
        for i, name in enumerate(self.model_names):
            plt.plot(table["Worst Sample Ratio"], table[name], marker="o", color=_colour(i), label=name)
        plt.xticks(obj.ratios, ["%g" % r for r in obj.ratios])
        plt.legend(loc="best")
        title = "Worst Sample Performance"
        if obj.feature is not None:
            title += ' (immune feature "%s")' % obj.feature
        self._finish(plt, title, "Worst Sample Ratio", obj.y_label)
        return None

    def resilience_psi(self, ratio, figsize=(8, 6)):
        """PSI of the features between each model's worst `ratio` share of the samples and the rest
        (the features of the largest shift)."""
        obj = self._guard("resilience_obj", "resilience")
        if obj is None:
            return None
        if not _strict_share(ratio):
            raise ValueError("Cannot compare the worst samples with the rest at the worst-sample ratio %s: "
                             "the ratio must lie strictly between 0 and 1" % _num(ratio))
        import matplotlib.pyplot as plt

        tables = {}
        for name, res in obj.results.items():
            rec = res.diagnose_single_separated(alpha=ratio, plot_type="psi")
            if rec["n_rest"] == 0:
                raise ValueError("The worst %g%% of the samples of model %r are all its samples, leaving no rest "
                                 "to compare with: choose a smaller worst-sample ratio" % (100 * ratio, name))
            tables[name] = rec["psi"].set_index("Feature")["PSI"]
        psi = pd.DataFrame(tables)[self.model_names]
        top = psi.fillna(0).max(axis=1).sort_values(ascending=False, kind="stable").index[:PSI_TOP]
        psi = psi.loc[top].iloc[::-1]
        plt.figure(figsize=figsize)
        pos = np.arange(len(psi))
        height = 0.8 / len(self.model_names)
        for i, name in enumerate(self.model_names):
            plt.barh(pos + (i - (len(self.model_names) - 1) / 2) * height, psi[name].fillna(0), height=height,
                     color=_colour(i), label=name)
        plt.yticks(pos, [str(f) for f in psi.index])
        plt.legend(loc="lower right")
        self._finish(plt, "PSI: worst %g%% against the rest" % (100 * ratio), "PSI", "Feature")
        return None
