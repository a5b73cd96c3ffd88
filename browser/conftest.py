"""Fixtures of the browser tests: a JupyterLab server on 127.0.0.1 and Debian's Chromium driven by
Playwright, with the dashboards' notebook open and run.

Everything started here is stopped when the session ends, whether the tests passed or failed; on
SIGINT, SIGTERM or SIGHUP the session stops it all at once and exits.
"""
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import nbformat
import psutil
import pytest

# The checks of pages.py report what they compared, as the tests' own asserts do.
pytest.register_assert_rewrite("pages")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCREENSHOTS = os.path.join(HERE, "screenshots")
# The notebooks the server offers, each made from the cells of a source file of this folder.
NOTEBOOKS = {"dashboards.ipynb": "dashboards.py", "cancer.ipynb": "cancer.py"}

os.environ["JUPYTER_PLATFORM_DIRS"] = "1"  # the paths of jupyter_core 6, without its warning
sys.path.insert(0, os.path.join(ROOT, "examples"))
from run_tour import read_cells  # noqa: E402

from pages import open_notebook, set_logs_aside  # noqa: E402


def chromium_path():
    """Debian's Chromium binary (the launcher script only adds flags read from /etc)."""
    for path in ("/usr/lib/chromium/chromium", shutil.which("chromium") or ""):
        if path and os.access(path, os.X_OK):
            return path
    raise RuntimeError("Debian's chromium is not installed: run ./tx browser, which installs it")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


_servers = []  # the JupyterLab servers this session started and has not stopped yet


def _stop_everything(signum, frame):
    """Stop, on a signal, everything this session started, and exit.

    An exception raised from here while Playwright waits on its driver can leave the session hung, so
    the teardown is done here instead: each server is shut down with its kernels, then every process
    started below this one (Playwright's driver, Chromium, whatever a server left) is ended by its id.
    """
    for server in list(_servers):
        try:
            server.stop(grace=5)
            shutil.rmtree(server.work, ignore_errors=True)
        except Exception:
            pass
    try:
        started = psutil.Process().children(recursive=True)
    except psutil.Error:
        started = []
    for proc in started:
        try:
            proc.kill()
        except psutil.Error:
            pass
    psutil.wait_procs(started, timeout=10)
    os._exit(128 + signum)


def pytest_configure(config):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _stop_everything)


def write_notebook(path, source):
    nb = nbformat.v4.new_notebook()
    nb.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3", "language": "python"}
    nb.cells = read_cells(os.path.join(HERE, source))
    for n, cell in enumerate(nb.cells):
        cell.id = "cell-%d" % n
    nbformat.write(nb, path)


class Lab:
    """A JupyterLab server of the project's environment, in a scratch folder of its own."""

    def __init__(self, work):
        self.work = work
        self.port = free_port()
        self.token = secrets.token_hex(24)
        self.url = "http://127.0.0.1:%d" % self.port
        self.log_path = os.path.join(work, "server.log")
        self.proc = None
        self._seen = 0

    def _settings(self, settings):
        # A fresh user: every cell kept in the page (no virtual scrolling, so the test reaches every
        # output area), no news or update prompts over the page.
        for plugin, values in {
            "@jupyterlab/notebook-extension/tracker": {"windowingMode": "none"},
            "@jupyterlab/apputils-extension/notification": {"fetchNews": "false", "checkForUpdates": False},
        }.items():
            path = os.path.join(settings, plugin + ".jupyterlab-settings")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as fh:
                json.dump(values, fh)

    def start(self):
        notebooks = os.path.join(self.work, "notebooks")
        os.makedirs(notebooks)
        for name, source in NOTEBOOKS.items():
            write_notebook(os.path.join(notebooks, name), source)
        env = dict(os.environ)
        env.pop("MPLBACKEND", None)  # the kernel's inline backend draws the charts
        for var, sub in [("JUPYTER_CONFIG_DIR", "config"), ("JUPYTER_RUNTIME_DIR", "runtime"),
                         ("JUPYTER_DATA_DIR", "data"), ("JUPYTERLAB_SETTINGS_DIR", "settings"),
                         ("JUPYTERLAB_WORKSPACES_DIR", "workspaces"),
                         ("IPYTHONDIR", "ipython")]:
            env[var] = os.path.join(self.work, sub)
            os.makedirs(env[var], exist_ok=True)
        env["JUPYTER_PLATFORM_DIRS"] = "1"
        env["PYTHONPATH"] = os.pathsep.join([ROOT, HERE, env.get("PYTHONPATH", "")])  # HERE: forms.py
        self._settings(env["JUPYTERLAB_SETTINGS_DIR"])
        cmd = [sys.executable, "-m", "jupyterlab", "--no-browser", "--allow-root",
               "--ServerApp.ip=127.0.0.1", "--ServerApp.port=%d" % self.port, "--ServerApp.port_retries=0",
               "--IdentityProvider.token=%s" % self.token, "--ServerApp.root_dir=%s" % notebooks,
               "--LabApp.expose_app_in_browser=True", "--LabApp.news_url=",
               "--LabApp.check_for_updates_class=jupyterlab.NeverCheckForUpdate",
               "--LabApp.extension_manager=readonly"]
        self.log = open(self.log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen(cmd, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     env=env, cwd=notebooks)
        _servers.append(self)
        deadline = time.monotonic() + 120
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("JupyterLab exited with %s:\n%s"
                                   % (self.proc.returncode, self.server_log()))
            try:
                self.api("GET", "/api/status")
                return
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline:
                    raise RuntimeError("JupyterLab did not answer on %s:\n%s" % (self.url, self.server_log()))
                time.sleep(0.25)

    def api(self, method, path):
        req = urllib.request.Request(self.url + path, method=method,
                                     headers={"Authorization": "token " + self.token})
        with urllib.request.urlopen(req, timeout=10) as resp:
            body = resp.read()
        return json.loads(body) if body else None

    def new_log(self):
        """What the server (and its kernels, which share its output) logged since the last call."""
        text = self.server_log()
        fresh, self._seen = text[self._seen:], len(text)
        return fresh

    def server_log(self):
        self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as fh:
            return fh.read()

    def stop(self, grace=30):
        """Shut the server down with its kernels; then end, by process id, whatever it started and
        left running."""
        if self.proc is None:
            return
        _servers.remove(self)
        try:
            family = psutil.Process(self.proc.pid).children(recursive=True)
        except psutil.Error:
            family = []
        if self.proc.poll() is None:
            try:
                self.api("POST", "/api/shutdown")
            except Exception:
                pass
            try:
                self.proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        for child in family:
            try:
                child.kill()
            except psutil.Error:
                pass
        psutil.wait_procs(family, timeout=10)
        self.log.close()
        self.proc = None


@pytest.fixture(scope="session")
def lab():
    work = tempfile.mkdtemp(prefix="tarvex-browser-")
    server = Lab(work)
    try:
        server.start()
        yield server
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


@pytest.fixture(scope="session")
def browser():
    from playwright.sync_api import sync_playwright

    with sync_playwright() as pw:
        chrome = pw.chromium.launch(executable_path=chromium_path(), headless=True)
        try:
            yield chrome
        finally:
            chrome.close()


@pytest.fixture(scope="session")
def screenshots():
    os.makedirs(SCREENSHOTS, exist_ok=True)
    return SCREENSHOTS


@pytest.fixture(scope="module")
def nb(request, lab, browser):
    """The page of the test module's notebook (its NOTEBOOK), open and run; closed after the module."""
    notebook = open_notebook(lab, browser, request.module.NOTEBOOK)
    yield notebook
    notebook.page.close()


@pytest.fixture(autouse=True)
def fresh_logs(nb):
    """Each test reads only what its own dashboard logged: what an earlier test left is set aside."""
    set_logs_aside(nb)
