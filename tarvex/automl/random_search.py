"""Random search over a search space (stand-in for the package's search algorithm).

A search space maps each parameter name to an entry:

- ``{"Type": "integer", "Mapping": candidates}``: one of the candidates, handed on as ``int``;
- ``{"Type": "categorical", "Mapping": candidates}``: one of the candidates, handed on as it is;
- ``{"Type": "continuous", "Range": [low, high], "Wrapper": f}``: ``f(u)`` for a number ``u``
  drawn between ``low`` and ``high`` (always ``low`` when the two are equal).

``fmax(objective)`` runs ``max_runs`` trials. Each trial calls ``objective(params)`` with a
parameter mapping and maximises the first element of the returned pair (a bare number is accepted
too). A trial whose score is not finite counts as failed: it never ranks above a finite one.
The trial table ``logs`` holds one row per trial in trial order: "Score" and one column per
parameter (the values handed to the objective).
"""

import os
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pandas as pd

_KINDS = ("integer", "continuous", "categorical")


class _SearchBase:
    """What both search classes share: the search space, the private generator and the trial table."""

    def __init__(self, config, max_runs=100, random_state=None, verbose=False):
        self.config = config
        self.max_runs = int(max_runs)
        if self.max_runs < 1:
            raise ValueError("max_runs must be at least 1, got {!r}".format(max_runs))
        self.random_state = random_state
        self.verbose = verbose
        self.para_names = list(config.keys())
        for name in self.para_names:
            entry = config[name]
            kind = entry.get("Type")
            if kind not in _KINDS:
                raise ValueError(
                    "parameter {!r}: Type must be one of {}, got {!r}".format(name, ", ".join(_KINDS), kind)
                )
            if kind == "continuous":
                low, high = entry["Range"]
                if not low <= high:
                    raise ValueError("parameter {!r}: Range needs low <= high, got {!r}".format(name, entry["Range"]))
                if not callable(entry.get("Wrapper")):
                    raise ValueError("parameter {!r}: a continuous entry needs a Wrapper function".format(name))
            elif len(entry["Mapping"]) == 0:
                raise ValueError("parameter {!r}: Mapping holds no candidate".format(name))
        self._rng = np.random.default_rng(random_state)
        self._start()
        self._finish()

    def _start(self):
        # Internal coordinates of every finished trial: the draw in Range for a continuous
        # parameter, the candidate position otherwise.
        self._points = []
        self._scores = []
        self._rows = []

    # --- search space ------------------------------------------------------------------------
    def _value(self, name, coord):
        """The value handed to the objective for an internal coordinate."""
        entry = self.config[name]
        kind = entry["Type"]
        if kind == "continuous":
            return entry["Wrapper"](coord)
        candidate = entry["Mapping"][int(coord)]
        if kind == "integer":
            return int(candidate)
        return candidate

    def _random_coord(self, name):
        entry = self.config[name]
        if entry["Type"] == "continuous":
            low, high = entry["Range"]
            return float(self._rng.uniform(low, high))
        return int(self._rng.integers(len(entry["Mapping"])))

    def _random_point(self):
        return {name: self._random_coord(name) for name in self.para_names}

    def _params(self, point):
        return {name: self._value(name, point[name]) for name in self.para_names}

    # --- trials ------------------------------------------------------------------------------
    @staticmethod
    def _score_of(result):
        score = result[0] if isinstance(result, (tuple, list)) else result
        return float(score)

    def _record(self, point, params, score):
        self._points.append(point)
        self._scores.append(score)
        self._rows.append(dict({"Score": score}, **params))
        if self.verbose:
            print("Trial {}: Score {}".format(len(self._rows) - 1, score))

    def _finish(self):
        self.logs = pd.DataFrame(self._rows, columns=["Score"] + self.para_names)

    def _best(self):
        scores = np.asarray(self._scores, dtype=float)
        finite = np.isfinite(scores)
        if not finite.any():
            return None
        best = int(np.flatnonzero(finite)[np.argmax(scores[finite])])
        return self.logs.loc[best, self.para_names].to_dict()


class RandomSearch(_SearchBase):
    """Uniform random search; with ``n_jobs`` > 1 the trials run on a thread pool.

    All candidates are drawn up front from the private generator, so the trials and their
    parameters do not depend on ``n_jobs``; the table lists the trials in draw order.
    """

    def __init__(self, config, max_runs=100, n_jobs=1, random_state=None, verbose=False):
        super().__init__(config, max_runs=max_runs, random_state=random_state, verbose=verbose)
        self.n_jobs = n_jobs

    def _workers(self):
        n = self.n_jobs if self.n_jobs is not None else 1
        if n < 0:
            n = (os.cpu_count() or 1) + 1 + n
        return max(1, min(int(n), self.max_runs))

    def fmax(self, objective):
        """Run the search, maximising the first result of ``objective``; return the best parameters."""
        self._start()
        points = [self._random_point() for _ in range(self.max_runs)]
        params = [self._params(p) for p in points]
        try:
            workers = self._workers()
            if workers == 1:
                for point, par in zip(points, params):
                    self._record(point, par, self._score_of(objective(par)))
            else:
                lock = threading.Lock()
                with ThreadPoolExecutor(max_workers=workers) as pool:
                    futures = [pool.submit(objective, par) for par in params]
                    try:
                        for point, par, fut in zip(points, params, futures):
                            score = self._score_of(fut.result())
                            with lock:
                                self._record(point, par, score)
                    except BaseException:
                        for fut in futures:
                            fut.cancel()
                        raise
        finally:
            self._finish()
        return self._best()
