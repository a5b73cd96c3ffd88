"""tarvex: explore tabular data and train, tune, explain, diagnose and compare models in notebooks."""
