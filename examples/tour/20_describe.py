# %% [markdown]
# ## Describing a data frame
#
# `DataDescriber` of `tarvex.data.scout` turns a data frame into a nested record of dictionaries and
# lists that front ends render as they like: a preview of rows and, per column, counts, missing values,
# distinct values, the five most frequent values, statistics, and histogram summaries with kernel
# density estimates. Each description method returns a tuple of four: the text "False" (no error), an
# empty message, the record, and the word "describe".
#
# Here it describes the diabetes data set, with a text column added (the body-mass index in three bands)
# and a few blood-pressure readings blanked out to show how missing values are reported.

# %%
import numpy as np
import pandas as pd

from tarvex.data.dataset import load_example
from tarvex.data.scout import DataDescriber

ds = load_example("diabetes")
columns = ds.active_feature + [ds.target_feature]
diabetes = ds.active_all_data
if not isinstance(diabetes, pd.DataFrame):
    diabetes = pd.DataFrame(diabetes, columns=columns)
diabetes["bmi band"] = pd.qcut(diabetes["bmi"], 3, labels=["low", "middle", "high"]).astype(str)
diabetes.loc[[3, 50, 120], "bp"] = np.nan
meta = {c: dict(ds.meta_info[c]) for c in columns}
meta["bmi band"] = {"type": "categorical"}

error, message, record, kind = DataDescriber(diabetes).describe_onetype(meta)
print((error, message, kind), "| record keys:", list(record), "| columns described:", len(record["features"]))

# %% [markdown]
# The numerical sub-record of every numeric column, as a table. Statistics skip missing values; "count"
# counts every row and "missing" the blanked ones.

# %%
stats = ["count", "missing", "unique", "min", "max", "mean", "std", "median"]
pd.DataFrame({name: {k: f["numerical"][k] for k in stats}
              for name, f in record["features"].items() if f["type"] == "numerical"}).T.round(4)

# %% [markdown]
# A categorical column: its distinct values with their counts (values above counts, the table a bar
# chart is drawn from) and the most frequent values first.

# %%
band = record["features"]["bmi band"]["categorical"]
print("bar_plot:", band["bar_plot"])
print("top5:", band["top5"])
print("preview, first row:", record["preview"]["head"][0])

# %% [markdown]
# The histogram summary of a numeric column holds three histograms (10, 15 and 20 bins), each with the
# density-normalised bar heights, the bin mid-points and the kernel density at those mid-points.

# %%
his = record["features"]["bmi"]["numerical"]["histogram"]
for bins, entry in his.items():
    print(bins, "bins:", {k: len(v) for k, v in entry.items()},
          "first heights:", [round(h, 3) for h in entry["height"][:3]])

# %% [markdown]
# `scout_describe` is the compact form for the exploration views: per column only the bar-chart table
# and, for numeric columns, one histogram whose bin count follows the Freedman-Diaconis rule, with the
# density sampled at 100 points. Drawing it takes a few lines.

# %%
import matplotlib.pyplot as plt

compact = DataDescriber(diabetes).scout_describe()[2]["features"]
nb = compact["bmi"]["numerical"]["histogram"]["10"]
width = nb["mid"][1] - nb["mid"][0]
fig, ax = plt.subplots(figsize=(6, 3.5))
ax.bar(nb["mid"], nb["height"], width=width, color="#c4d7ec", edgecolor="white")
ax.plot(nb["density_x"], nb["density_y"], color="#b5152b")
ax.set_title(f"bmi: {len(nb['height'])} bins and its kernel density")
plt.show()
