"""The notebook page the browser tests drive, what they read from it, and the checks that hold for every dashboard.

`check_clean` is what every dashboard must pass after it has worked: each widget rendered, no
traceback outside the dashboard's own areas, nothing in the consoles, and, in a 1280-pixel-wide window
and in a 900-pixel one (JupyterLab's file browser open beside the notebook, as it opens for a new user),
a card that fits: no box scrolls sideways (a table may, inside its own box), every dropdown, number box
and button shows its value, and every label sits on its input's row.
"""
import os
import re

WINDOW = {"width": 1280, "height": 900}
# A laptop's window, or a wide one with a side panel open: the dashboards must stay readable.
NARROW = {"width": 900, "height": 900}
# The widths at which every card is looked at, with the suffix of their screenshots.
WIDTHS = ((WINDOW["width"], "1280"), (NARROW["width"], "900"))

# A dropdown or text box too narrow for its whole value still shows this many first characters (and
# an ellipsis); a dropdown's list shows the value whole.
SHOWN_CHARS = 8


class Notebook:
    """The dashboards' notebook open in JupyterLab, with what the page logged since it opened."""

    def __init__(self, page):
        self.page = page
        self.console = []  # (type, text) of every console message and page error
        page.on("console", lambda msg: self.console.append((msg.type, msg.text)))
        page.on("pageerror", lambda err: self.console.append(("pageerror", str(err))))

    def open(self, lab, name):
        """Open the notebook `name` (one of conftest.NOTEBOOKS) of the server `lab`."""
        self.lab = lab
        # A workspace of its own: the page shows this notebook alone, not the tabs another page left.
        workspace = os.path.splitext(name)[0]
        self.page.goto("%s/lab/workspaces/%s/tree/%s?token=%s" % (lab.url, workspace, name, lab.token))
        self.page.wait_for_function("""() => {
            const nb = window.jupyterapp && window.jupyterapp.shell.currentWidget;
            const session = nb && nb.sessionContext && nb.sessionContext.session;
            const kernel = session && session.kernel;
            return kernel && kernel.status === 'idle' && nb.content.widgets.length > 0;
        }""", timeout=120_000)
        # Keep the notebook panel at hand, and count the kernel's busy spells, so that a wait can
        # tell that work started and ended.
        self.page.evaluate("""() => {
            window.txNotebook = window.jupyterapp.shell.currentWidget;
            const kernel = window.txNotebook.sessionContext.session.kernel;
            window.txKernel = {busy: 0, status: kernel.status, since: performance.now()};
            kernel.statusChanged.connect((_, status) => {
                if (status === 'busy') window.txKernel.busy += 1;
                window.txKernel.status = status;
                window.txKernel.since = performance.now();
            });
        }""")

    def busy_count(self):
        return self.page.evaluate("() => window.txKernel.busy")

    def settle(self, before, timeout=300):
        """Wait until the kernel has worked since `before` (a busy_count) and has stayed idle for a
        moment (a click can start several short requests)."""
        self.page.wait_for_function(
            "(before) => window.txKernel.busy > before && window.txKernel.status === 'idle'"
            " && performance.now() - window.txKernel.since > 800", arg=before, timeout=timeout * 1000,
            polling=100)

    def act(self, action, timeout=300):
        """Do something in the page that makes the kernel work, and wait for that work to end."""
        before = self.busy_count()
        action()
        self.settle(before, timeout)

    def run_all(self, timeout=600):
        run = "() => window.jupyterapp.commands.execute('notebook:run-all-cells')"
        self.act(lambda: self.page.evaluate(run), timeout)
        self.page.wait_for_function("""() => window.txNotebook.content.widgets.every(
            c => c.model.type !== 'code' || c.model.executionCount !== null)""", timeout=timeout * 1000)

    def cell(self, name):
        """The code cell whose first line is '# dashboard: <name>'."""
        return self.page.locator(".jp-CodeCell").filter(has_text="# dashboard: " + name)

    def output(self, name):
        return self.cell(name).locator(".jp-Cell-outputArea")

    def rerun(self, name, timeout=300):
        index = self.page.locator(".jp-Notebook .jp-Cell").evaluate_all(
            "(cells, marker) => cells.findIndex(c => c.textContent.includes(marker))", "# dashboard: " + name)
        self.act(lambda: self.page.evaluate("""(i) => {
            window.jupyterapp.shell.activateById(window.txNotebook.id);
            window.txNotebook.content.activeCellIndex = i;
            return window.jupyterapp.commands.execute('notebook:run-cell');
        }""", index), timeout)


def open_notebook(lab, browser, name):
    """A page with the notebook `name` open and run, and what it logged while it opened."""
    page = browser.new_page(viewport=WINDOW)
    notebook = Notebook(page)
    notebook.open(lab, name)
    notebook.run_all()
    notebook.opening = (list(notebook.console), lab.new_log())
    return notebook


def check_opened(nb):
    """The front end loaded its widget manager without version conflicts, every cell ran without a
    traceback, and each dashboard rendered."""
    console, server_log = nb.opening
    assert widget_trouble(console) == []
    assert "Traceback" not in cell_outputs_text(nb) and "Traceback" not in server_log
    assert "Error displaying widget" not in nb.page.locator(".jp-Notebook").inner_text()
    for name in ("scout", "reason", "rival", "training", "tuning"):
        assert nb.output(name).locator(".jupyter-widgets").count() > 0, name


def images(area):
    """The charts an area shows: the images on view that the browser could decode (once each image
    has finished loading)."""
    return area.locator("img").evaluate_all("""async imgs => {
        await Promise.all(imgs.map(i => i.complete ? null : new Promise(done => {
            i.addEventListener('load', done); i.addEventListener('error', done);
        })));
        return imgs.filter(i => i.naturalWidth > 0 && i.offsetParent !== null).length;
    }""")


def progress_shown(area):
    """The progress bars on view, and the progress captions ("Calculating ...", "Training G:") left."""
    bars = area.locator(".widget-hprogress, .widget-vprogress").evaluate_all(
        "els => els.filter(e => e.offsetParent !== null).length")
    captions = re.findall(r"^.*(?:Calculating|Computing|Training|Tuning|Registering).*(?:\.\.|:)\s*$",
                          area.inner_text(), re.M)
    return bars, captions


def leaf_outputs_text(area):
    """The text that the innermost output areas show (not the controls around them)."""
    return "\n".join(area.locator(".widget-output:not(:has(.widget-output))").all_inner_texts())


def captions(area):
    """The texts of the message boxes (captions) on view."""
    return [t for t in area.locator(".tx-notification-box").all_inner_texts() if t.strip()]


def column(area, heading):
    """The innermost box of an area that holds the heading (and the controls and charts under it)."""
    return area.locator(".widget-box").filter(has=area.page.locator("h4", has_text=heading)).last


def field(area, label):
    """The input box of the widget described by `label`."""
    return area.locator(".widget-inline-hbox", has=area.page.locator("label", has_text=label)).locator(
        "input")


def sideways_scrollbars(area, tables_may_scroll=True):
    """Elements of the area that scroll sideways: their content is wider than their box. A box may
    scroll for a table (of TxWidget.table) that is wider than the box and holds nothing else wider,
    unless `tables_may_scroll` is False."""
    return area.evaluate("""(root, tablesMayScroll) => {
        const shown = el => el.offsetParent !== null;
        const onlyTable = el => {
            const tables = [...el.querySelectorAll('.tx-table')];
            const right = el.getBoundingClientRect().left + el.clientLeft + el.clientWidth;
            return tables.length > 0 && [...el.querySelectorAll('*')].every(d =>
                tables.some(t => t.contains(d) || d.contains(t)) || !shown(d)
                || d.getBoundingClientRect().right <= right + 1);
        };
        return [root, ...root.querySelectorAll('*')].filter(el => {
            const s = getComputedStyle(el);
            return (s.overflowX === 'auto' || s.overflowX === 'scroll') && el.scrollWidth > el.clientWidth
                && shown(el) && !(tablesMayScroll && onlyTable(el));
        }).map(el => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${el.innerText.slice(0, 40)}"`
                     + ` (${el.clientWidth}px box, ${el.scrollWidth}px content)`);
    }""", tables_may_scroll)


# Shared by the two geometry checks below: what is on view, and how wide a text is in an element's font.
_GEOMETRY = """
    const shown = el => el.offsetParent !== null && el.getBoundingClientRect().width > 0;
    const ctx = document.createElement('canvas').getContext('2d');
    const textWidth = (el, text) => {
        const s = getComputedStyle(el);
        ctx.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
        return ctx.measureText(text).width;
    };
    const name = el => `${el.tagName.toLowerCase()}${el.type ? '[' + el.type + ']' : ''}`;
"""


def hidden_values(area, shown_chars=SHOWN_CHARS):
    """Controls of the area too narrow to show their value: in a number box the number shows whole;
    a dropdown's choice or a text box's text may be cut short, but shows at least its first
    `shown_chars` characters and an ellipsis; a button shows its whole caption (or icon)."""
    return area.evaluate("""(root, least) => {""" + _GEOMETRY + """
        const found = [];
        for (const el of root.querySelectorAll('select, input[type=number], input[type=text]')) {
            if (!shown(el)) continue;
            const s = getComputedStyle(el);
            const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
            const value = el.tagName === 'SELECT' ? (el.selectedOptions[0] || {text: ''}).text : el.value;
            const whole = textWidth(el, value);
            const needed = el.type === 'number' || value.length <= least
                ? whole : Math.min(whole, textWidth(el, value.slice(0, least) + '\u2026'));
            if (room < needed)
                found.push(`${name(el)} "${value}": ${Math.round(room)}px to show it,`
                           + ` ${Math.ceil(needed)}px needed`);
        }
        for (const el of root.querySelectorAll('button')) {
            if (!shown(el)) continue;
            const s = getComputedStyle(el);
            const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
            const caption = el.innerText.trim(), icon = el.querySelector('i');
            const needed = textWidth(el, caption) + (icon ? icon.getBoundingClientRect().width : 0);
            if (room < needed)
                found.push(`button "${caption}": ${Math.round(room)}px to show it, ${Math.ceil(needed)}px needed`);
        }
        return found;
    }""", shown_chars)


def stray_labels(area):
    """Labels of the area that do not sit on their input's row, or that are cut short.

    A label is a widget's description or a short HTML text ending in ":" (not a heading); its input is
    the first input that follows it in the page. The label's text must show whole, and its vertical
    centre must lie within the input's box.
    """
    return area.evaluate("""root => {""" + _GEOMETRY + """
        const inputs = [...root.querySelectorAll('select, input:not([type=checkbox]), textarea')].filter(shown);
        const labels = [...root.querySelectorAll('.widget-inline-hbox > .widget-label, .widget-html')]
            .filter(el => shown(el) && !el.querySelector('h1, h2, h3, h4, h5, h6')
                          && /^[^\\n]{1,40}:$/.test(el.textContent.trim()));
        const found = [];
        for (const label of labels) {
            const text = label.textContent.trim();
            const range = document.createRange();
            range.selectNodeContents(label);
            const glyphs = range.getBoundingClientRect();
            // cut short: an ellipsis, or an ancestor up to the area that clips the text
            let clipped = label.scrollWidth > label.clientWidth + 1;
            for (let el = label; el && el !== root.parentElement && !clipped; el = el.parentElement) {
                if (getComputedStyle(el).overflowX === 'visible') continue;
                const box = el.getBoundingClientRect();
                clipped = glyphs.left < box.left - 1 || glyphs.right > box.right + 1;
            }
            if (clipped) found.push(`"${text}" is cut short`);
            const input = inputs.find(i => label.compareDocumentPosition(i) & Node.DOCUMENT_POSITION_FOLLOWING);
            if (!input) { found.push(`"${text}" has no input after it`); continue; }
            const row = input.getBoundingClientRect();
            const centre = (glyphs.top + glyphs.bottom) / 2;
            if (centre < row.top || centre > row.bottom)
                found.push(`"${text}" (centre at ${Math.round(centre)}px) is not on the row of its`
                           + ` ${name(input)} (${Math.round(row.top)}px to ${Math.round(row.bottom)}px)`);
        }
        return found;
    }""")


def at_width(nb, width, height=None):
    """Make the window `width` pixels wide (and `height` high, by default the usual height), and wait
    until JupyterLab has laid the page out again."""
    page = nb.page
    page.set_viewport_size({"width": width, "height": height or WINDOW["height"]})
    page.wait_for_function("w => window.innerWidth === w", arg=width)
    page.evaluate("""() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(
        () => setTimeout(done, 200))))""")


def screenshot(nb, area, path, width=WINDOW["width"]):
    """A picture of the whole area in a window `width` pixels wide, made tall enough to hold it."""
    try:
        at_width(nb, width)
        height = area.evaluate("el => el.getBoundingClientRect().height")
        at_width(nb, width, max(WINDOW["height"], int(height) + 300))
        area.scroll_into_view_if_needed()
        area.screenshot(path=path)
    finally:
        at_width(nb, WINDOW["width"])


def screenshots_of(nb, area, folder, shot):
    """Screenshots of the area at each width of WIDTHS: <shot>-1280.png and <shot>-900.png."""
    for width, suffix in WIDTHS:
        screenshot(nb, area, os.path.join(folder, "%s-%s.png" % (shot, suffix)), width)


def fit_problems(nb, area):
    """What does not fit in the area, at each width of WIDTHS: sideways scrollbars, values not shown,
    labels off their input's row. Returns {width: [problem, ...]} for the widths with problems."""
    problems = {}
    try:
        for width, _ in WIDTHS:
            at_width(nb, width)
            found = ["scrolls sideways: " + s for s in sideways_scrollbars(area)]
            found += ["hides its value: " + s for s in hidden_values(area)]
            found += ["label: " + s for s in stray_labels(area)]
            if found:
                problems[width] = found
    finally:
        at_width(nb, WINDOW["width"])
    return problems


def log_console(nb):
    """What JupyterLab's log console holds since the last look (outputs of the kernel that belong to
    no cell: errors raised in widget callbacks land there), cleared after reading.

    It is read from JupyterLab's logger registry, the console's own model, rather than from the panel:
    closing the panel right after opening it races its toolbar's resize, which then logs an error of
    JupyterLab's own to the browser console."""
    return nb.page.evaluate("""() => {
        const plugin = window.jupyterapp.pluginRegistry._plugins.get('@jupyterlab/logconsole-extension:plugin');
        const registry = plugin && plugin.service;
        if (!registry) throw new Error('JupyterLab has no logger registry');
        const texts = [];
        for (const logger of registry.getLoggers()) {
            const outputs = logger.outputAreaModel;
            for (let i = 0; i < outputs.length; i++) texts.push(JSON.stringify(outputs.get(i).toJSON()));
            logger.clear();
        }
        return texts.join('\\n');
    }""")


def widget_trouble(messages):
    """The errors, and the warnings about widgets or shared module versions, among console messages."""
    return [m for m in messages if m[0] in ("error", "pageerror")
            or (m[0] == "warning" and re.search(r"widget|Unsatisfied version", m[1], re.I))]


def browser_console(nb):
    """Widget errors and warnings the browser console received since the last look."""
    found = widget_trouble(nb.console)
    del nb.console[:]
    return found


def cell_outputs_text(nb):
    """What the cells show outside every widget (a cell's own error lands there)."""
    return "\n".join(nb.page.locator(".jp-Cell-outputArea > .jp-OutputArea-child > .jp-OutputArea-output"
                                     ":not(:has(.jupyter-widgets))").all_inner_texts())


def set_logs_aside(nb):
    """Read and drop what the consoles and the server logged so far, so that a test reads only what
    its own dashboard logs."""
    log_console(nb)
    browser_console(nb)
    nb.lab.new_log()


def check_clean(nb, name, screenshots, shot=None, error_shown=False):
    """The checks every dashboard must pass after it has worked: each widget rendered, no traceback
    outside the dashboards' own areas (cells, log console, server and kernel log), no widget error in
    the browser console; no traceback in the dashboard either, unless an error is expected there (a
    refused input gets a message instead); a card that fits at 1280 and at 900 pixels (fit_problems);
    and a screenshot of the dashboard at each width."""
    area = nb.output(name)
    screenshots_of(nb, area, screenshots, shot or name)
    if not error_shown:
        assert "Traceback" not in area.inner_text()
    assert "Error displaying widget" not in nb.page.locator(".jp-Notebook").inner_text()
    assert "Traceback" not in cell_outputs_text(nb)
    assert browser_console(nb) == []
    assert "Traceback" not in log_console(nb)
    server_log = nb.lab.new_log()
    assert "Traceback" not in server_log, server_log
    assert fit_problems(nb, area) == {}
