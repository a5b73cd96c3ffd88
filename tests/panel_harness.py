"""Pytest fixtures for testing widget panels without a notebook.

Request the fixture `panel` (plain-Python behaviour: an error inside ``with out:`` or inside a widget
callback propagates to the code that set the value or clicked) or `panel_kernel` (notebook-kernel
behaviour: ``Output.__exit__`` returns True, so an error inside ``with out:`` is swallowed and shown
as a traceback in that area, and callback errors are shown instead of raised). `panel_any` runs a test
once in each behaviour. While one of them is active:

* everything shown inside an ``Output`` area is recorded per area: ``display(x)`` (also through
  widgets' ``clear_output``/``interactive_output``), ``plt.show()`` (the open figures not shown
  before), ``print`` (stdout and stderr text), and errors; ``clear_output()`` empties the area
  (``wait=True`` empties it when the next item arrives, as the front end does);
* what is displayed or shown with ``plt.show()`` outside every area lands in ``panel.top`` (text
  printed outside every area goes to the test's ordinary stdout, as read by ``capsys``);
* ``panel.output(out)`` gives the record of one area: ``items``, ``objects``, ``figures``, ``text``,
  ``errors``, ``clears`` and the full ``history``;
* ``panel.set(widget, value)`` and ``panel.click(button)`` drive widgets through their real observers
  and click handlers; ``panel.walk(root)``, ``panel.find(root, cls, **attrs)`` and
  ``panel.find_one(...)`` search a widget tree (boxes' children, and optionally the widgets shown
  inside Output areas).

Nothing is patched unless one of the fixtures is requested.
"""
import contextlib
import sys
import weakref

import pytest

_OBJ_KEY = "application/x-panel-harness-object"


class Item:
    """One thing shown in an output area: kind is "display", "figure", "stdout", "stderr" or "error"."""

    __slots__ = ("kind", "obj")

    def __init__(self, kind, obj):
        self.kind = kind
        self.obj = obj

    def __repr__(self):
        return "Item(%s, %r)" % (self.kind, self.obj)


class OutputRecord:
    """What one Output area (or the top level) shows now, and everything that happened to it."""

    def __init__(self, owner=None):
        self.owner = owner
        self.items = []          # visible now
        self.history = []        # every item, plus ("clear", wait) events, in order
        self.clears = 0          # clear_output calls
        self.errors = []         # every error raised inside the area
        self._pending_clear = False

    def _add(self, kind, obj):
        if self._pending_clear:
            self.items = []
            self._pending_clear = False
        if kind in ("stdout", "stderr") and self.items and self.items[-1].kind == kind:
            self.items[-1].obj += obj  # consecutive writes form one stream chunk
        else:
            self.items.append(Item(kind, obj))
        self.history.append(Item(kind, obj))

    def _clear(self, wait=False):
        self.clears += 1
        self.history.append(Item("clear", wait))
        if wait:
            self._pending_clear = True
        else:
            self.items = []
            self._pending_clear = False

    @property
    def objects(self):
        """Objects shown with display, in order."""
        return [i.obj for i in self.items if i.kind == "display"]

    @property
    def figures(self):
        """Figures shown with plt.show (or displayed), in order."""
        from matplotlib.figure import Figure

        return [i.obj for i in self.items
                if i.kind == "figure" or (i.kind == "display" and isinstance(i.obj, Figure))]

    @property
    def text(self):
        """Printed text (stdout) shown now."""
        return "".join(i.obj for i in self.items if i.kind == "stdout")

    @property
    def stderr(self):
        return "".join(i.obj for i in self.items if i.kind == "stderr")

    @property
    def shown_errors(self):
        """Errors whose traceback is shown now (kernel behaviour)."""
        return [i.obj for i in self.items if i.kind == "error"]

    def of_type(self, cls):
        """Displayed objects that are instances of cls."""
        return [o for o in self.objects if isinstance(o, cls)]

    @property
    def empty(self):
        return not self.items

    def __repr__(self):
        return "OutputRecord(%r, items=%r)" % (self.owner, self.items)


class _Stream:
    """sys.stdout / sys.stderr while an Output area is entered: writes go to that area's record."""

    def __init__(self, harness, kind, fallback):
        self._harness = harness
        self._kind = kind
        self._fallback = fallback

    def write(self, text):
        stack = self._harness._stack
        if not stack:
            return self._fallback.write(text)
        if text:
            self._harness.output(stack[-1])._add(self._kind, text)
        return len(text)

    def flush(self):
        pass

    def isatty(self):
        return False

    def __getattr__(self, name):
        return getattr(self._fallback, name)


class _Formatter:
    def format(self, obj, include=None, exclude=None):
        return {_OBJ_KEY: obj}, {}


class _Publisher:
    def __init__(self, harness):
        self._harness = harness

    def publish(self, data, metadata=None, source=None, *, transient=None, update=False, **kwargs):
        obj = data[_OBJ_KEY] if isinstance(data, dict) and _OBJ_KEY in data else data
        self._harness._current()._add("display", obj)

    def clear_output(self, wait=False):
        self._harness._current()._clear(wait)


class _Events:
    def register(self, *args, **kwargs):
        pass

    def unregister(self, *args, **kwargs):
        pass

    def trigger(self, *args, **kwargs):
        pass


class _Shell:
    """The IPython shell seen by display(), clear_output() and get_ipython() under the harness."""

    kernel = None

    def __init__(self, harness):
        self._harness = harness
        self.display_formatter = _Formatter()
        self.display_pub = _Publisher(harness)
        self.events = _Events()
        self.user_ns = {}

    def showtraceback(self, exc_tuple=None, *args, **kwargs):
        # ipywidgets calls this from its except blocks (click handlers, interact callbacks)
        exc = exc_tuple[1] if exc_tuple else sys.exc_info()[1]
        if exc is None:
            return
        self._harness._note_error(exc)
        if not self._harness.kernel:
            raise exc
        self._harness._current()._add("error", exc)

    def enable_gui(self, *args, **kwargs):
        pass


class PanelHarness:
    """Records what widget panels show, per Output area, and drives their widgets."""

    def __init__(self, kernel=False):
        self.kernel = kernel       # True: notebook-kernel behaviour of `with out:` and callbacks
        self.top = OutputRecord("top")
        self.errors = []           # every error seen inside an area or a callback
        self._records = weakref.WeakKeyDictionary()
        self._stack = []
        self._shown_figures = weakref.WeakSet()
        self._saved_streams = None

    # -- records ------------------------------------------------------------------------------
    def output(self, out):
        """The record of an Output area (made on first use)."""
        rec = self._records.get(out)
        if rec is None:
            rec = self._records[out] = OutputRecord(out)
        return rec

    def outputs(self, root):
        """Records of every Output area in the widget tree under root, in tree order."""
        import ipywidgets as widgets

        return [self.output(w) for w in self.walk(root) if isinstance(w, widgets.Output)]

    def _current(self):
        return self.output(self._stack[-1]) if self._stack else self.top

    def _note_error(self, exc):
        if not any(e is exc for e in self.errors):
            self.errors.append(exc)

    @contextlib.contextmanager
    def kernel_mode(self, kernel=True):
        """Switch the `with out:` behaviour for a block."""
        old, self.kernel = self.kernel, kernel
        try:
            yield self
        finally:
            self.kernel = old

    # -- patched entry points -----------------------------------------------------------------
    def _enter(self, out):
        if not self._stack:
            self._saved_streams = (sys.stdout, sys.stderr)
            sys.stdout = _Stream(self, "stdout", sys.stdout)
            sys.stderr = _Stream(self, "stderr", sys.stderr)
        self._stack.append(out)
        self.output(out)

    def _exit(self, out, etype, evalue, tb):
        if self._stack and self._stack[-1] is out:
            self._stack.pop()
        elif out in self._stack:
            self._stack.remove(out)
        if etype is not None and evalue is not None:
            self._note_error(evalue)
            rec = self.output(out)
            rec.errors.append(evalue)
            if self.kernel:
                rec._add("error", evalue)
        if not self._stack and self._saved_streams is not None:
            sys.stdout, sys.stderr = self._saved_streams
            self._saved_streams = None
        if etype is not None and self.kernel:
            return True
        return None

    def _show(self, *args, **kwargs):
        import matplotlib.pyplot as plt

        rec = self._current()
        for num in plt.get_fignums():
            fig = plt.figure(num)
            if fig not in self._shown_figures:
                self._shown_figures.add(fig)
                rec._add("figure", fig)

    def install(self, monkeypatch):
        import ipywidgets as widgets
        import matplotlib.pyplot as plt
        from IPython.core.interactiveshell import InteractiveShell

        # resolve pyplot's backend now, before get_ipython() answers with the stand-in shell
        getattr(plt, "_get_backend_mod", lambda: None)()
        shell = _Shell(self)
        harness = self
        monkeypatch.setattr(InteractiveShell, "initialized", classmethod(lambda cls: True))
        monkeypatch.setattr(InteractiveShell, "instance", classmethod(lambda cls, *a, **k: shell))

        def __enter__(out):
            harness._enter(out)
            return out

        def __exit__(out, etype, evalue, tb):
            return harness._exit(out, etype, evalue, tb)

        monkeypatch.setattr(widgets.Output, "__enter__", __enter__)
        monkeypatch.setattr(widgets.Output, "__exit__", __exit__)
        def show(*args, **kwargs):
            harness._show(*args, **kwargs)

        monkeypatch.setattr(plt, "show", show)
        # matplotlib.pylab keeps its own reference to pyplot's show, taken when pylab is first
        # imported; modules that draw through pylab must be recorded too.
        import matplotlib.pylab as pylab

        monkeypatch.setattr(pylab, "show", show)
        self.shell = shell
        return self

    def uninstall(self):
        if self._saved_streams is not None:
            sys.stdout, sys.stderr = self._saved_streams
            self._saved_streams = None
        self._stack.clear()

    # -- driving widgets -----------------------------------------------------------------------
    def set(self, widget, value):
        """Set a widget's value as the front end would; observers run now. Returns the widget."""
        widget.value = value
        return widget

    def click(self, button):
        """Click a button: its on_click handlers run now. Returns the button."""
        button.click()
        return button

    # -- walking widget trees ------------------------------------------------------------------
    def walk(self, root, into_outputs=False):
        """Every widget under root (root first, depth first, children in order).

        With into_outputs, also the widgets currently shown inside Output areas.
        """
        import ipywidgets as widgets

        seen = set()
        todo = [root]
        while todo:
            w = todo.pop(0)
            if id(w) in seen:
                continue
            seen.add(id(w))
            yield w
            kids = list(getattr(w, "children", ()) or ())
            if into_outputs and isinstance(w, widgets.Output):
                kids += [o for o in self.output(w).objects if isinstance(o, widgets.Widget)]
            todo[0:0] = kids

    def find(self, root, cls=None, into_outputs=False, **attrs):
        """Widgets under root that are instances of cls and whose attributes equal attrs.

        `css="name"` matches a widget carrying that CSS class.
        """
        css = attrs.pop("css", None)
        found = []
        for w in self.walk(root, into_outputs=into_outputs):
            if cls is not None and not isinstance(w, cls):
                continue
            if css is not None and css not in getattr(w, "_dom_classes", ()):
                continue
            if all(getattr(w, k, _MISSING) == v for k, v in attrs.items()):
                found.append(w)
        return found

    def find_one(self, root, cls=None, into_outputs=False, **attrs):
        """The one widget under root matching, else an AssertionError listing the count."""
        found = self.find(root, cls, into_outputs=into_outputs, **attrs)
        assert len(found) == 1, "expected one %s with %r, found %d" % (
            getattr(cls, "__name__", "widget"), attrs, len(found))
        return found[0]


_MISSING = object()


def _harness(monkeypatch, kernel):
    h = PanelHarness(kernel=kernel).install(monkeypatch)
    try:
        yield h
    finally:
        h.uninstall()


@pytest.fixture
def panel(monkeypatch):
    """Panel harness, plain-Python behaviour: errors in `with out:` and callbacks propagate."""
    yield from _harness(monkeypatch, kernel=False)


@pytest.fixture
def panel_kernel(monkeypatch):
    """Panel harness, notebook-kernel behaviour: errors are swallowed and shown in their area."""
    yield from _harness(monkeypatch, kernel=True)


@pytest.fixture(params=[False, True], ids=["plain", "kernel"])
def panel_any(request, monkeypatch):
    """Panel harness, once in each behaviour (`panel_any.kernel` tells which)."""
    yield from _harness(monkeypatch, kernel=request.param)
