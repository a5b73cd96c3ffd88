"""The five dashboards in JupyterLab, driven in Chromium as a person would drive them.

One notebook (browser/dashboards.py) shows them all on the diabetes data with registered scikit-learn
models. Its cells run once; then each test works one dashboard: it picks models and features, switches
tabs, clicks RUN, Compare and Register, waits for the kernel to finish, and reads what the page shows.
Each test ends with one deliberate bad input whose error must show inside that dashboard, and with the
checks that hold everywhere (pages.check_clean): no widget failed to render, nothing went to the log
console or the browser console, and the card fits a window 1280 and 900 pixels wide. The tests share
the page and run in file order (the tuning card tunes what the training card trained).
"""
import re

from pages import (
    captions,
    check_clean,
    check_opened,
    column,
    field,
    fit_problems,
    images,
    leaf_outputs_text,
    progress_shown,
    screenshots_of,
)

NOTEBOOK = "dashboards.ipynb"


def test_notebook_opens_and_runs(nb):
    check_opened(nb)


def test_scout_panel(nb, screenshots):
    area = nb.output("scout")
    uni, bi = column(area, "Univariate:"), column(area, "Bivariate:")
    multi = column(area, "Multivariate:")
    assert [images(c) for c in (uni, bi, multi)] == [1, 1, 1]

    nb.act(lambda: uni.locator("select").select_option("bmi"))
    nb.act(lambda: bi.locator("select").nth(1).select_option("s5"))
    nb.act(lambda: multi.locator("select").select_option("Correlation Graph"))
    assert [images(c) for c in (uni, bi, multi)] == [1, 1, 1]
    check_clean(nb, "scout", screenshots)

    # A column without a single value: the univariate column says so instead of drawing.
    nb.act(lambda: uni.locator("select").select_option("unrecorded"))
    assert "The data of this feature is unavailable" in uni.inner_text()
    assert images(uni) == 0
    check_clean(nb, "scout", screenshots, "scout-unrecorded")


def test_reason_panel(nb, screenshots):
    area = nb.output("reason")
    nb.act(lambda: area.locator("select").first.select_option("Forest"))
    # The global view: importance, then one feature's and a pair's partial dependence and ALE.
    assert images(area) == 5
    nb.act(lambda: area.locator(".widget-dropdown", has_text="Feature 1:").first.locator("select")
           .select_option("bmi"))
    assert images(area) == 5
    check_clean(nb, "reason", screenshots, "reason-global")

    nb.act(lambda: area.locator(".widget-toggle-buttons button", has_text="Local").click())
    assert images(area) == 2  # LIME and SHAP of the sample
    index = area.locator(".widget-text input")
    nb.act(lambda: (index.fill("10"), index.press("Enter")))
    assert images(area) == 2
    check_clean(nb, "reason", screenshots, "reason-local")

    # A model trained on a feature the data set no longer offers: its error shows under the chooser,
    # and no progress caption is left behind.
    nb.act(lambda: area.locator("select").first.select_option("Every measure"))
    text = area.inner_text()
    assert "not active" in text and "s6" in text
    assert progress_shown(area) == (0, [])
    check_clean(nb, "reason", screenshots, "reason-every-measure", error_shown=True)


def test_rival_panel(nb, screenshots):
    area = nb.output("rival")
    models = area.locator("select")
    nb.act(lambda: models.nth(0).select_option("Linear"))
    nb.act(lambda: models.nth(1).select_option("Forest"))
    nb.act(lambda: area.locator("button", has_text="Compare").click())
    assert images(area) == 2  # the two accuracy charts
    check_clean(nb, "rival", screenshots, "rival-accuracy")

    tabs = area.locator(".widget-toggle-buttons button")
    for tab, control, choice in [("Reliability", None, None), ("Robustness", "Perturb:", "bmi"),
                                 ("Resilience", "Immutable Feature:", "bmi")]:
        nb.act(lambda: tabs.filter(has_text=tab).click())
        assert images(area) == 2, tab
        if control:
            row = area.locator(".widget-hbox").filter(has=nb.page.locator(".widget-html", has_text=control))
            row = row.last
            nb.act(lambda: row.locator(".widget-dropdown select").first.select_option(choice))
            assert images(area) == 2, tab
        check_clean(nb, "rival", screenshots, "rival-" + tab.lower())

    # Full coverage (significance level 0) is refused: the refusal shows in the reliability view, and
    # the bandwidth chart beside it is not left from the previous level.
    nb.act(lambda: tabs.filter(has_text="Reliability").click())
    level = area.locator(".widget-text input")
    nb.act(lambda: (level.fill("1"), level.press("Enter")))
    assert re.search(r"(?i)coverage|alpha|level", leaf_outputs_text(area))
    assert images(area) == 0
    assert progress_shown(area) == (0, [])
    check_clean(nb, "rival", screenshots, "rival-full-coverage")


def test_training_card(nb, screenshots):
    area = nb.output("training")
    gear = area.locator(".widget-hbox").filter(has=nb.page.locator(".widget-checkbox", has_text="GAMI-Net"))
    gear = gear.last
    nb.act(lambda: gear.locator("button").click())
    increasing = area.locator("input[placeholder^='increasing']")
    nb.act(lambda: (increasing.fill('"bmi"'), increasing.press("Enter")))
    rank = area.locator(".widget-dropdown", has_text="Rank Metric:").locator("select")
    nb.act(lambda: rank.select_option("R2"))
    nb.act(lambda: area.locator("button", has_text="RUN").click(), timeout=900)
    board = area.locator(".tx-table").first
    assert [board.locator("tbody th").nth(r).inner_text() for r in range(3)] == ["1", "2", "3"]
    assert "Model Training Done" in area.inner_text()
    assert progress_shown(area) == (0, [])

    nb.act(lambda: area.locator(".widget-dropdown", has_text="Model Name:").locator("select")
           .select_option("GAMI-Net"))
    nb.act(lambda: area.locator("button", has_text="Register").click())
    registered = area.locator(".widget-output", has=nb.page.locator("h4", has_text="Registered Model")).last
    assert "GAMI-Net" in registered.locator(".tx-table").inner_text()
    check_clean(nb, "training", screenshots)

    # A monotonic feature given by a position that the data does not have: RUN says so in its
    # caption, naming the field and quoting the text, and reports no success.
    nb.act(lambda: (increasing.fill("12"), increasing.press("Enter")))
    nb.act(lambda: area.locator("button", has_text="RUN").click(), timeout=900)
    text = area.inner_text()
    assert "Model Training Done" not in text
    assert any(re.search(r"(?i)increasing", c) and "12" in c for c in captions(area))
    assert progress_shown(area) == (0, [])
    check_clean(nb, "training", screenshots, "training-bad-position")


def test_tuning_card(nb, screenshots):
    # The card offers the models the experiment holds when it is shown: show it again after training.
    nb.rerun("tuning")
    area = nb.output("tuning")
    choose = area.locator(".widget-dropdown", has_text="Select Model:").locator("select")
    # Each family's search form fits the card.
    for family in ("GAMI-Net", "ReLU-DNN", "EBM"):
        nb.act(lambda: choose.select_option(family))
        assert fit_problems(nb, area) == {}, family
        screenshots_of(nb, area, screenshots, "tuning-form-" + family)
    trials = area.locator(".widget-text input").nth(0)
    nb.act(lambda: (trials.fill("3"), trials.press("Enter")))
    low, high = field(area, "Min:"), field(area, "Max:")
    nb.act(lambda: (low.fill("1"), low.press("Enter")))
    nb.act(lambda: (high.fill("4"), high.press("Enter")))
    nb.act(lambda: area.locator("button", has_text="RUN").click(), timeout=900)
    board = area.locator(".tx-table").first
    assert board.locator("tbody tr").count() == 3
    assert "Model Tuning Done" in captions(area)
    nb.act(lambda: area.locator("button", has_text="Register").click(), timeout=900)
    assert "Register 'EBM_tuned' Done" in captions(area)
    assert progress_shown(area) == (0, [])
    check_clean(nb, "tuning", screenshots)

    # An inverted range: RUN refuses it in its caption and leaves no "..." caption behind.
    nb.act(lambda: (low.fill("4"), low.press("Enter")))
    nb.act(lambda: (high.fill("2"), high.press("Enter")))
    nb.act(lambda: area.locator("button", has_text="RUN").click(), timeout=900)
    assert any(re.search(r"(?i)min|max|range|bound", c) for c in captions(area)), captions(area)
    assert progress_shown(area) == (0, [])
    check_clean(nb, "tuning", screenshots, "tuning-inverted-range")


def test_tuning_card_refuses_a_bad_candidate(nb, screenshots):
    # A layer-size candidate that is no width: RUN refuses it in its caption, naming the row and the
    # candidate, and no search runs.
    area = nb.output("tuning")
    choose = area.locator(".widget-dropdown", has_text="Select Model:").locator("select")
    nb.act(lambda: choose.select_option("ReLU-DNN"))
    sizes = area.locator("input[placeholder='[20,]; [40,40]...']")
    nb.act(lambda: (sizes.fill("[20, ]; [0]"), sizes.press("Enter")))
    nb.act(lambda: area.locator("button", has_text="RUN").click(), timeout=900)
    assert any("Layer_sizes" in c and "'[0]'" in c for c in captions(area)), captions(area)
    assert "Model Tuning" not in area.inner_text()
    assert progress_shown(area) == (0, [])
    check_clean(nb, "tuning", screenshots, "tuning-bad-candidate")
