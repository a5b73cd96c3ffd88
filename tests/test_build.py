"""The build configuration: every module named in a module.cmake is built, or the build fails."""
import shutil
import subprocess
import sys
from pathlib import Path

import pybind11
import pytest

ROOT = Path(__file__).resolve().parent.parent
BIN = Path(sys.executable).parent


def configure(tree):
    """Configure the tree at `tree` in a build folder of its own; returns the exit code and the output
    with its white space folded (CMake wraps the lines of its messages)."""
    run = subprocess.run(
        [str(BIN / "cmake"), "-S", str(tree), "-B", str(tree / "build"), "-G", "Ninja",
         "-DCMAKE_MAKE_PROGRAM=" + str(BIN / "ninja"), "-DPython_EXECUTABLE=" + sys.executable,
         "-Dpybind11_DIR=" + pybind11.get_cmake_dir(), "-DTARVEX_TESTS=OFF"],
        capture_output=True, text=True)
    return run.returncode, " ".join((run.stdout + run.stderr).split())


@pytest.mark.parametrize("change, message", [
    (lambda tree: (tree / "src/explainer/depplot/depplot_module.cpp").unlink(),
     "module depplot names source files that do not exist: {tree}/src/explainer/depplot/depplot_module.cpp"),
    (lambda tree: (tree / "src/explainer/depplot/module.cmake").write_text("tarvex_module(depplot explainer)\n"),
     "module depplot names no source files"),
], ids=["missing source", "no sources"])
def test_a_module_without_its_sources_fails_the_configuration(tmp_path, change, message):
    shutil.copy(ROOT / "CMakeLists.txt", tmp_path)
    shutil.copytree(ROOT / "src", tmp_path / "src")
    change(tmp_path)
    code, out = configure(tmp_path)
    assert code != 0
    assert message.format(tree=tmp_path) in out
    assert not (tmp_path / "build" / "build.ninja").exists()
