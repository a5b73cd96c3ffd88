"""Assemble the guided tour notebook from examples/tour/*.py, run it in a real kernel, write the report.

    .venv/bin/python examples/run_tour.py [--timeout SECONDS]

Writes examples/tour.ipynb (the notebook, unexecuted: the same file for the same sections),
examples/tour.executed.ipynb (with outputs and widget state) and examples/tour.html (the report with its
figures). The kernel runs in a scratch working directory, so files the tour creates (such as the MLflow
store mlruns.db) do not land in the repository.
"""
import argparse
import copy
import glob
import os
import re
import sys
import tempfile
import time
from queue import Empty

import nbformat
from nbclient import NotebookClient
from nbconvert import HTMLExporter

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"
WIDGET_STATE = "application/vnd.jupyter.widget-state+json"


def read_cells(path):
    """Split a section file into cells at lines starting with '# %%'."""
    cells = []
    kind, lines = None, []

    def flush():
        if kind is None:
            return
        text = "\n".join(lines).strip("\n")
        if not text.strip():
            return
        if kind == "markdown":
            text = "\n".join(re.sub(r"^# ?", "", ln) for ln in text.splitlines())
            cells.append(nbformat.v4.new_markdown_cell(text))
        else:
            cells.append(nbformat.v4.new_code_cell(text))

    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("# %%"):
            flush()
            kind = "markdown" if "[markdown]" in line else "code"
            lines = []
        else:
            if kind is None:
                kind = "code"
            lines.append(line)
    flush()
    return cells


def assemble():
    nb = nbformat.v4.new_notebook()
    nb.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3", "language": "python"}
    for path in sorted(glob.glob(os.path.join(HERE, "tour", "*.py"))):
        section = os.path.splitext(os.path.basename(path))[0]
        for n, cell in enumerate(read_cells(path)):
            # ids named after the section and the cell's place in it (not random ones), so that
            # assembling the same sections writes the same notebook
            cell.id = "%s-%d" % (section, n)
            nb.cells.append(cell)
    return nb


def widget_outputs(state, model_id, seen=None):
    """The outputs captured by every Output widget in the tree under model_id, in tree order."""
    seen = set() if seen is None else seen
    if model_id in seen or model_id not in state:
        return []
    seen.add(model_id)
    model = state[model_id]
    st = model.get("state", {})
    found = []
    if model.get("model_name") == "OutputModel":
        for captured in st.get("outputs", []):
            found.append(captured)
            # a widget displayed inside the area: follow it too
            view = captured.get("data", {}).get(WIDGET_VIEW)
            if view:
                found.extend(widget_outputs(state, view.get("model_id"), seen))
    refs = []
    for value in st.values():
        items = value if isinstance(value, list) else [value]
        for item in items:
            if isinstance(item, str) and item.startswith("IPY_MODEL_"):
                refs.append(item[len("IPY_MODEL_"):])
    for ref in refs:
        found.extend(widget_outputs(state, ref, seen))
    return found


def polling(get_msg, step=1.0):
    """A channel's get_msg that waits in steps of `step` seconds up to the same total timeout.

    The asyncio sockets of pyzmq can miss the wake-up of a message that arrives while the client is
    busy with a burst of widget messages (a card of many widgets): the message then sits unread until
    the poll's timeout, up to the whole cell timeout, and the tour stalls for minutes between two cells.
    Every timed-out poll looks at the socket once more, so short steps pick such a message up within
    a step."""

    async def get(timeout=None):
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            wait = step if deadline is None else min(step, max(0.0, deadline - time.monotonic()))
            try:
                return await get_msg(timeout=wait)
            except Empty:
                if deadline is not None and time.monotonic() >= deadline:
                    raise

    return get


class TourClient(NotebookClient):
    async def async_start_new_kernel_client(self):
        kc = await super().async_start_new_kernel_client()
        for channel in (kc.shell_channel, kc.iopub_channel):
            channel.get_msg = polling(channel.get_msg)
        return kc


def static_copy(nb):
    """A copy of the executed notebook in which every widget view is followed by the figures and text
    its Output areas hold, so that the HTML report shows them without a widget manager."""
    nb = copy.deepcopy(nb)
    state = nb.metadata.get("widgets", {}).get(WIDGET_STATE, {}).get("state", {})
    for cell in nb.cells:
        if cell.cell_type != "code":
            continue
        new_outputs = []
        for out in cell.get("outputs", []):
            new_outputs.append(out)
            shown = out.get("output_type") in ("display_data", "execute_result")
            view = out.get("data", {}).get(WIDGET_VIEW) if shown else None
            if view:
                for captured in widget_outputs(state, view.get("model_id")):
                    new_outputs.append(nbformat.from_dict(captured))
        cell.outputs = new_outputs
    return nb


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--timeout", type=int, default=900, help="seconds allowed for one cell")
    args = parser.parse_args()

    nb = assemble()
    nbformat.write(nb, os.path.join(HERE, "tour.ipynb"))

    os.environ["PYTHONPATH"] = ROOT + os.pathsep + os.environ.get("PYTHONPATH", "")
    os.environ.pop("MPLBACKEND", None)  # the kernel's inline backend renders the figures
    with tempfile.TemporaryDirectory(prefix="tarvex-tour-") as work:
        client = TourClient(nb, timeout=args.timeout, kernel_name="python3",
                                resources={"metadata": {"path": work}}, store_widget_state=True)
        client.execute()
    nbformat.write(nb, os.path.join(HERE, "tour.executed.ipynb"))

    exporter = HTMLExporter()
    body, _ = exporter.from_notebook_node(static_copy(nb))
    out = os.path.join(HERE, "tour.html")
    with open(out, "w", encoding="utf-8") as fh:
        fh.write(body)
    figures = len(re.findall(r"<img [^>]*src=\"data:image/png;base64", body))
    print(f"tour: {len(nb.cells)} cells ran; report {os.path.relpath(out, ROOT)} with {figures} figures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
