"""Training operations of the experiment (model choice, configuration, runs, leaderboard)."""


class TrainingMixin:
    """Training operations of the experiment (model choice, configuration, runs, leaderboard)."""
