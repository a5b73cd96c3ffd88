"""Widget utilities shared by the dashboards (stand-in).

`TxWidget` is a namespace: call its functions on the class itself. Each returns a new ipywidgets
widget; the look comes from the CSS classes of `tarvex.dashboard.css.css_class`.
"""
import html
import numbers

import ipywidgets as widgets
import pandas as pd

SIGNAL_TYPES = ("info", "success", "warning", "error")
_SIGNAL_COLOURS = {"info": "#2196f3", "success": "#4caf50", "warning": "#ff9800", "error": "#f44336"}


def _cell_text(value):
    if isinstance(value, bool) or value is None:
        return str(value)
    if isinstance(value, numbers.Integral):
        return str(value)
    if isinstance(value, numbers.Real):
        v = float(value)
        if v != v:  # NaN
            return "NaN"
        if v == 0 or 1e-3 <= abs(v) < 1e6:
            return "%.4f" % v
        return "%.4g" % v
    return str(value)


def _esc(value):
    return html.escape(_cell_text(value), quote=False)


class TxWidget:
    """Widget utilities of the dashboards, called on the class."""

    @staticmethod
    def margin_top(size):
        """Vertical space of the CSS length `size` (e.g. "10px"), to put among a box's children.

        It takes no width of its own: in a column it spans the column, and between two controls of a
        row it leaves them the whole row."""
        w = widgets.Box(layout=widgets.Layout(height=size, min_height=size))
        w.add_class("tx-margin-top")
        return w

    @staticmethod
    def margin_right(size):
        """Horizontal gap of the CSS length `size`, to put between the children of a horizontal box."""
        w = widgets.Box(layout=widgets.Layout(width=size, min_width=size))
        w.add_class("tx-margin-right")
        return w

    @staticmethod
    def divider():
        """A horizontal separator line across the whole width of its box."""
        # Full width with no side margins: the widgets' default 2 px margins on each side would
        # make it 4 px wider than its box, and a box scrolls sideways when its content overflows.
        w = widgets.HTML('<hr class="tx-divider">',
                         layout=widgets.Layout(width="100%", margin="var(--jp-widgets-margin) 0"))
        w.add_class("tx-divider-box")
        return w

    @staticmethod
    def notification(*, text, signal_type="info"):
        """A message box showing `text`; `signal_type` is "info", "success", "warning" or "error"."""
        if signal_type not in SIGNAL_TYPES:
            raise ValueError("Unknown signal_type %r: expected one of %s"
                             % (signal_type, ", ".join(SIGNAL_TYPES)))
        body = html.escape(str(text), quote=False)
        w = widgets.HTML('<div class="tx-notification tx-notification-%s" style="padding: 6px 10px; '
                         'border-left: 4px solid %s;">%s</div>' % (signal_type, _SIGNAL_COLOURS[signal_type], body))
        w.add_class("tx-notification-box")
        w.add_class("tx-notification-" + signal_type)
        return w

    @staticmethod
    def table(df, hightlight_row=None):
        """An HTML table of the data frame `df`.

        `hightlight_row` (an int, counted from 1 over the rows shown) marks one row, the best of a
        leaderboard being row 1; a number outside the rows marks nothing.
        """
        if not isinstance(df, pd.DataFrame):
            raise TypeError("table expects a pandas DataFrame, got %s" % type(df).__name__)
        if hightlight_row is not None and (isinstance(hightlight_row, bool)
                                           or not isinstance(hightlight_row, numbers.Integral)):
            raise TypeError("hightlight_row must be an int or None, got %r" % (hightlight_row,))
        head = "".join("<th>%s</th>" % _esc(c) for c in df.columns)
        parts = ['<div class="tx-table"><table>',
                 "<thead><tr><th></th>%s</tr></thead><tbody>" % head]
        for pos, (label, row) in enumerate(zip(df.index, df.itertuples(index=False, name=None)), 1):
            cls = (' class="tx-highlight" style="background: #fff3cd; font-weight: 600;"'
                   if pos == hightlight_row else "")
            cells = "".join("<td>%s</td>" % _esc(v) for v in row)
            parts.append("<tr%s><th>%s</th>%s</tr>" % (cls, _esc(label), cells))
        parts.append("</tbody></table></div>")
        w = widgets.HTML("".join(parts))
        w.add_class("tx-table-box")
        return w
