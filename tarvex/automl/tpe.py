"""Tree-structured Parzen estimator search (stand-in for the package's search algorithm).

The search space, the objective protocol and the trial table are those of
:mod:`tarvex.automl.random_search`. The first trials are drawn at random; after that the finished
trials are split into a good share (the best ``gamma`` of them) and the rest, and every parameter
gets two densities, one fitted to its good values and one to the others. Candidates are drawn from
the good density and the one with the largest ratio good / other is tried next.

Continuous parameters are modelled on their "Range" (before the "Wrapper"), "integer" candidates
on their position in the "Mapping" (so neighbouring candidates count as close), both with
truncated Gaussian kernels; "categorical" candidates with smoothed counts. Failed trials (score
not finite) always count among the others.
"""

import math

import numpy as np
from scipy.special import ndtr

from .random_search import _SearchBase


class _Parzen:
    """A mixture of Gaussians truncated to [low, high], one kernel per observation plus a wide prior."""

    def __init__(self, obs, low, high):
        obs = np.asarray(obs, dtype=float)
        width = high - low
        prior_mu = 0.5 * (low + high)
        mus = np.append(obs, prior_mu)
        order = np.argsort(mus, kind="stable")
        s = mus[order]
        # Each kernel is as wide as the larger gap to its sorted neighbours (the range ends count
        # as neighbours), kept between a floor that shrinks with the number of points and the width.
        left = np.diff(np.concatenate([[low], s]))
        right = np.diff(np.concatenate([s, [high]]))
        sig_sorted = np.maximum(left, right)
        sigmas = np.empty_like(sig_sorted)
        sigmas[order] = sig_sorted
        floor = width / min(100.0, 1.0 + len(mus))
        sigmas = np.clip(sigmas, floor, width)
        sigmas[-1] = width  # the prior kernel
        self.mus, self.sigmas, self.low, self.high = mus, sigmas, low, high
        self.weights = np.full(len(mus), 1.0 / len(mus))
        self.mass = ndtr((high - mus) / sigmas) - ndtr((low - mus) / sigmas)

    def sample(self, rng, size):
        comp = rng.choice(len(self.mus), size=size, p=self.weights)
        out = np.empty(size)
        for k, c in enumerate(comp):
            for _ in range(100):
                v = rng.normal(self.mus[c], self.sigmas[c])
                if self.low <= v <= self.high:
                    break
            out[k] = min(max(v, self.low), self.high)
        return out

    def logpdf(self, x):
        x = np.asarray(x, dtype=float)[:, None]
        z = (x - self.mus) / self.sigmas
        dens = np.exp(-0.5 * z * z) / (self.sigmas * math.sqrt(2 * math.pi) * self.mass)
        return np.log(np.maximum((dens * self.weights).sum(axis=1), 1e-300))


class TPE(_SearchBase):
    """Tree-structured Parzen estimator search: random warm-up, then density-ratio proposals."""

    n_startup = 10  # random trials before the densities are used
    gamma = 0.25  # share of the finished trials that counts as good
    n_candidates = 24  # candidates drawn from the good density per parameter and trial

    def __init__(self, config, max_runs=100, random_state=None, verbose=False):
        super().__init__(config, max_runs=max_runs, random_state=random_state, verbose=verbose)

    def fmax(self, objective):
        """Run the search, maximising the first result of ``objective``; return the best parameters."""
        self._start()
        try:
            for _ in range(self.max_runs):
                point = self._propose()
                params = self._params(point)
                self._record(point, params, self._score_of(objective(params)))
        finally:
            self._finish()
        return self._best()

    # --- proposals ---------------------------------------------------------------------------
    def _split(self):
        scores = np.asarray(self._scores, dtype=float)
        finite = np.isfinite(scores)
        n_finite = int(finite.sum())
        if len(scores) < self.n_startup or n_finite == 0:
            return None
        ranked = np.where(finite, scores, -np.inf)
        order = np.argsort(-ranked, kind="stable")
        n_good = max(1, int(math.ceil(self.gamma * n_finite)))
        return order[:n_good], order[n_good:]

    def _propose(self):
        split = self._split()
        if split is None:
            return self._random_point()
        good, bad = split
        return {name: self._propose_one(name, good, bad) for name in self.para_names}

    def _propose_one(self, name, good, bad):
        entry = self.config[name]
        coords = np.array([p[name] for p in self._points], dtype=float)
        kind = entry["Type"]
        if kind == "categorical":
            k = len(entry["Mapping"])
            pg = np.bincount(coords[good].astype(int), minlength=k) + 1.0
            pb = np.bincount(coords[bad].astype(int), minlength=k) + 1.0
            pg, pb = pg / pg.sum(), pb / pb.sum()
            cand = self._rng.choice(k, size=self.n_candidates, p=pg)
            ratio = np.log(pg[cand]) - np.log(pb[cand])
            return int(cand[int(np.argmax(ratio))])
        if kind == "continuous":
            low, high = (float(v) for v in entry["Range"])
            if low == high:  # a fixed value: nothing to model
                return low
        else:
            low, high = -0.5, len(entry["Mapping"]) - 0.5
        lg = _Parzen(coords[good], low, high)
        lb = _Parzen(coords[bad], low, high)
        cand = lg.sample(self._rng, self.n_candidates)
        if kind == "integer":
            cand = np.clip(np.rint(cand), 0, len(entry["Mapping"]) - 1)
        best = float(cand[int(np.argmax(lg.logpdf(cand) - lb.logpdf(cand)))])
        return int(best) if kind == "integer" else best
