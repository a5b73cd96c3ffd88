# %% [markdown]
# # A guided tour of tarvex
#
# tarvex is a notebook toolkit for tabular machine learning: describe and chart a data frame, diagnose a
# fitted model (accuracy, weak spots, over- and underfitting, residuals, reliability, resilience,
# robustness), explain it with partial dependence, and tune its hyperparameters with every trial tracked in
# MLflow. Each section below runs against real data sets that ship with scikit-learn.

# %%
import warnings

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import tarvex

pd.set_option("display.max_columns", 12)
print("tarvex is loaded from", tarvex.__file__)
