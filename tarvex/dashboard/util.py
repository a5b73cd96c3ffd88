"""Notebook helpers of the dashboards (stand-in)."""
from IPython.display import Javascript, display

# Lets the hosted notebook's output frame grow with the dashboard instead of scrolling inside it.
_COLAB_RESIZE_JS = "google.colab.output.setIframeHeight(0, true, {maxHeight: 5000})"


def expand_colab_cell_height(platform):
    """Let the output cell grow to fit a dashboard on the hosted notebook ("colab").

    Does nothing for any other platform word (None included). Returns None.
    """
    if platform != "colab":
        return None
    display(Javascript(_COLAB_RESIZE_JS))
    return None
