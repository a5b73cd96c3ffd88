"""The five dashboards on the breast cancer data, driven in Chromium with ordinary choices.

The notebook (browser/cancer.py) is the README's own data set: thirty long column names and a
classification task with six metrics. Each test makes the choices a new user would make (long feature
names, every tab, RUN and Register, GAMI-Net and ReLU-DNN in the tuning card) and then checks, as for
the diabetes dashboards, that the card fits a window 1280 pixels wide and stays readable at 900 pixels
(pages.check_clean): nothing scrolls sideways but a table in its own box, every dropdown and number box
shows its value, every label sits on its input's row. The tests share the page and run in file order.
"""
import pytest

from pages import (
    captions,
    check_clean,
    check_opened,
    column,
    images,
    progress_shown,
    sideways_scrollbars,
)

LONG_NAMES = ("worst concave points", "mean fractal dimension", "worst fractal dimension")
NOTEBOOK = "cancer.ipynb"


def test_notebook_opens_and_runs(nb):
    check_opened(nb)


def test_scout_panel(nb, screenshots):
    area = nb.output("scout")
    uni, bi, multi = column(area, "Univariate:"), column(area, "Bivariate:"), column(area, "Multivariate:")
    nb.act(lambda: uni.locator("select").select_option(LONG_NAMES[2]))
    nb.act(lambda: bi.locator("select").nth(0).select_option(LONG_NAMES[0]))
    nb.act(lambda: bi.locator("select").nth(1).select_option(LONG_NAMES[1]))
    assert [images(c) for c in (uni, bi, multi)] == [1, 1, 1]
    check_clean(nb, "scout", screenshots, "cancer-scout")

    nb.act(lambda: multi.locator("select").select_option("Correlation Graph"))
    assert images(multi) == 1
    check_clean(nb, "scout", screenshots, "cancer-scout-graph")


def test_reason_panel(nb, screenshots):
    area = nb.output("reason")
    nb.act(lambda: area.locator("select").first.select_option("Forest"))
    assert images(area) == 5
    pair = area.locator(".widget-dropdown", has_text="Feature 2:").locator("select")
    nb.act(lambda: pair.select_option("mean concave points"))
    assert images(area) == 5
    check_clean(nb, "reason", screenshots, "cancer-reason-global")

    nb.act(lambda: area.locator(".widget-toggle-buttons button", has_text="Local").click())
    assert images(area) == 2
    check_clean(nb, "reason", screenshots, "cancer-reason-local")


def test_rival_panel(nb, screenshots):
    area = nb.output("rival")
    models = area.locator("select")
    nb.act(lambda: models.nth(0).select_option("Tree"))
    nb.act(lambda: models.nth(1).select_option("Forest"))
    nb.act(lambda: area.locator("button", has_text="Compare").click())
    assert images(area) == 2
    check_clean(nb, "rival", screenshots, "cancer-rival-accuracy")

    tabs = area.locator(".widget-toggle-buttons button")
    for tab, control in [("Reliability", None), ("Robustness", "Perturb:"), ("Resilience", "Immutable Feature:")]:
        nb.act(lambda: tabs.filter(has_text=tab).click())
        if control:
            row = area.locator(".widget-hbox").filter(has=nb.page.locator(".widget-html", has_text=control)).last
            nb.act(lambda: row.locator(".widget-dropdown select").first.select_option(LONG_NAMES[0]))
        assert images(area) == 2, tab
        check_clean(nb, "rival", screenshots, "cancer-rival-" + tab.lower())


def test_training_card(nb, screenshots):
    area = nb.output("training")
    gear = area.locator(".widget-hbox").filter(has=nb.page.locator(".widget-checkbox", has_text="GAMI-Net")).last
    nb.act(lambda: gear.locator("button").click())
    rank = area.locator(".widget-dropdown", has_text="Rank Metric:").locator("select")
    nb.act(lambda: rank.select_option("AUC"))
    nb.act(lambda: area.locator("button", has_text="RUN").click(), timeout=900)
    board = area.locator(".tx-table").first
    assert board.locator("tbody tr").count() == 3
    assert "Model Training Done" in area.inner_text()
    assert progress_shown(area) == (0, [])

    nb.act(lambda: area.locator(".widget-dropdown", has_text="Model Name:").locator("select")
           .select_option("ReLU-DNN"))
    nb.act(lambda: area.locator("button", has_text="Register").click())
    check_clean(nb, "training", screenshots, "cancer-training")


@pytest.mark.parametrize("family", ["GAMI-Net", "ReLU-DNN"])
def test_tuning_card(nb, screenshots, family):
    # The card offers the models the experiment holds when it is shown: show it again after training.
    if family == "GAMI-Net":
        nb.rerun("tuning")
    area = nb.output("tuning")
    nb.act(lambda: area.locator(".widget-dropdown", has_text="Select Model:").locator("select")
           .select_option(family))
    trials = area.locator(".widget-text input").nth(0)
    nb.act(lambda: (trials.fill("3"), trials.press("Enter")))
    nb.act(lambda: area.locator("button", has_text="RUN").click(), timeout=900)
    assert area.locator(".tx-table").first.locator("tbody tr").count() == 3
    assert "Model Tuning Done" in captions(area)
    # Nothing stands beside the leaderboard: at 1280 px it shows whole, without scrolling.
    assert sideways_scrollbars(area, tables_may_scroll=False) == []
    check_clean(nb, "tuning", screenshots, "cancer-tuning-" + family)
