"""The C++ runtime's function objects and classes behave like their Python counterparts."""
import functools
import inspect
import os
import subprocess
import sys
import sysconfig
import types

import pytest

sys.path.insert(0, __import__("os").path.dirname(__file__))
import _rtcheck as rc  # noqa: E402


def plain(x, y, z=3):
    return (x, y, z)


py_plain = plain


class PyBox:
    def __init__(self, x, y=None):
        pass


def _error(call):
    with pytest.raises(TypeError) as info:
        call()
    return str(info.value)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), {}),
        ((1,), {}),
        ((1, 2, 3, 4), {}),
        ((1, 2, 3, 4, 5), {}),
        ((1,), {"x": 2}),
        ((1, 2), {"w": 0}),
        ((1, 2), {"z": 1, "q": 2}),
        ((), {"z": 1}),
        ((1, 2), {1: 2}),
    ],
)
def test_argument_errors_read_as_cpython(args, kwargs):
    assert _error(lambda: rc.plain(*args, **kwargs)) == _error(lambda: py_plain(*args, **kwargs))


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((1, 2, 3), {}), ((1,), {"x": 1}), ((1,), {"nope": 1})],
)
def test_method_errors_count_self_as_cpython(args, kwargs):
    assert _error(lambda: rc.Box(*args, **kwargs)) == _error(lambda: PyBox(*args, **kwargs))


def test_three_missing_names_are_listed_with_oxford_comma():
    def f(a, b, c):
        pass

    assert _error(lambda: rc.plain()) == "plain() missing 2 required positional arguments: 'x' and 'y'"
    assert _error(f) == "f() missing 3 required positional arguments: 'a', 'b', and 'c'"


def test_all_parameter_kinds_bind_like_python():
    out = rc.everything(1, 2, 3, 4, c=5, e=6)
    assert out == {"a": 1, "b": 2, "args": (3, 4), "c": 5, "d": 2, "kw": {"e": 6}}
    assert _error(lambda: rc.everything(1)) == "everything() missing 1 required keyword-only argument: 'c'"
    sig = inspect.signature(rc.everything)
    assert str(sig) == "(a, b=[], *args, c, d=2, **kw)"
    assert rc.everything.__kwdefaults__ == {"d": 2}


def test_defaults_are_made_once_and_shared():
    first = rc.everything(1, c=0)["b"]
    second = rc.everything(1, c=0)["b"]
    assert first is second is rc.everything.__defaults__[0]


def test_function_attributes():
    f = rc.everything
    assert f.__name__ == "everything"
    assert f.__qualname__ == "everything"
    assert f.__doc__ == "Return the bound arguments."
    assert f.__module__ == "_rtcheck"
    assert f.__globals__ is vars(rc)
    f.custom = 1
    assert f.__dict__ == {"custom": 1}
    wrapped = functools.wraps(f)(lambda *a, **k: f(*a, **k))
    assert wrapped.__name__ == "everything" and wrapped(1, c=2)["c"] == 2
    assert rc.plain.__doc__ is None


def test_setting_defaults_changes_calls():
    old = rc.plain.__defaults__
    try:
        rc.plain.__defaults__ = (9,)
        assert rc.plain(1, 2) == (1, 2, 9)
        assert str(inspect.signature(rc.plain)) == "(x, y, z=9)"
    finally:
        rc.plain.__defaults__ = old


def test_class_shape_binding_and_closures():
    assert rc.Box.__bases__ == (object,)
    assert rc.Box.__doc__ == "A box."
    assert rc.Box.__qualname__ == "Box" and rc.Box.__module__ == "_rtcheck"
    assert [k for k in vars(rc.Box) if not k.startswith("__") or k == "__init__"] == ["__init__", "adder", "twice"]
    b = rc.Box(5)
    assert vars(b) == {"x": 5, "y": None}
    assert isinstance(b.adder, types.MethodType) and b.adder.__self__ is b
    assert rc.Box.__init__.__qualname__ == "Box.__init__"
    add = b.adder()
    assert add.__qualname__ == "Box.adder.<locals>.add"
    assert add() == 6 and add(n=10) == 15
    assert rc.Box.twice(4) == 8 and b.twice(4) == 8
    assert str(inspect.signature(rc.Box)) == "(x, y=None)"
    assert str(inspect.signature(b.adder)) == "()"


def test_globals_are_read_at_call_time(monkeypatch):
    import os.path

    assert rc.lookup("osp") is os.path
    monkeypatch.setattr(rc, "osp", "patched")
    assert rc.lookup("osp") == "patched"
    assert rc.lookup("len") is len
    with pytest.raises(NameError, match="name 'nothing' is not defined"):
        rc.lookup("nothing")


def test_print_goes_through_python(capsys, monkeypatch):
    rc.say("a", 1)
    assert capsys.readouterr().out == "a 1\n"


class Manager:
    def __init__(self, suppress):
        self.suppress = suppress
        self.exits = []

    def __enter__(self):
        return "entered"

    def __exit__(self, etype, value, tb):
        self.exits.append((etype, str(value) if value is not None else None, tb is not None))
        return self.suppress


@pytest.mark.parametrize("suppress", [True, False, None])
def test_with_calls_exit_and_suppresses_only_when_exit_says_so(suppress):
    log = []
    cm = Manager(suppress)
    rc.run_with(cm, False, log)
    assert log == [("body", "entered"), "after"] and cm.exits == [(None, None, False)]

    log, cm = [], Manager(suppress)
    if suppress:
        rc.run_with(cm, True, log)
        assert log == [("body", "entered"), "after"]
    else:
        with pytest.raises(ValueError, match="boom"):
            rc.run_with(cm, True, log)
        assert log == [("body", "entered")]
    assert cm.exits == [(ValueError, "boom", True)]


def _unpack2(value):
    a, b = value
    return [a, b]


@pytest.mark.parametrize("value", [(1, 2), "ab", iter([1, 2]), (1,), (1, 2, 3), 5, None])
def test_unpacking_matches_python(value):
    def outcome(fn):
        try:
            return fn(value if not hasattr(value, "__next__") else iter([1, 2]))
        except (TypeError, ValueError) as e:
            return type(e), str(e)

    assert outcome(rc.unpack2) == outcome(_unpack2)


def test_arithmetic_follows_python():
    assert rc.arith(7, 2) == [9, 5, 14, 3.5]
    assert rc.arith(1.5, 0.5) == [2.0, 1.0, 0.75, 3.0]
    with pytest.raises(TypeError):
        rc.arith("a", 1)


def test_bodies_taking_named_arguments_bind_like_python():
    assert rc.named(1, 2, 3, 4, c=5, e=6) == {"a": 1, "b": 2, "args": (3, 4), "c": 5, "d": 2, "kw": {"e": 6}}
    assert rc.named(1, c=0)["b"] is rc.named.__defaults__[0]
    assert str(inspect.signature(rc.named)) == "(a, b=[], *args, c, d=2, **kw)"
    assert _error(lambda: rc.named()) == "named() missing 1 required positional argument: 'a'"
    assert rc.ignore(1) is None
    scale = rc.scaler()
    assert scale.__qualname__ == "scaler.<locals>.scale" and str(inspect.signature(scale)) == "(n)"
    assert scale(4) == 8 and rc.scaler(k=3)(n=2) == 6
    assert rc.Box.twice(v=4) == 8


def test_plain_cpp_values_become_python_values():
    values = rc.plain_values()
    assert values == [True, False, 3, -4, 5, 2.5, 0.5, "text", "string", None, (1, 2), 1]
    assert [type(v) for v in values[:9]] == [bool, bool, int, int, int, float, float, str, str]
    assert rc.plain_keywords() == {"flag": True, "n": 0, "x": 1.5, "s": "text", "o": "obj"}
    assert type(rc.plain_keywords()["n"]) is int


def _compile(body):
    """Compile a function body against the runtime header (syntax and templates only)."""
    import pybind11

    source = '#include "rt.hpp"\nnamespace py = pybind11;\nvoid define(const rt::Module& M) {\n%s\n}\n' % body
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cmd = [os.environ.get("CXX", "c++"), "-std=c++17", "-fsyntax-only", "-w", "-x", "c++", "-",
           "-I", os.path.join(root, "src", "rt"), "-I", pybind11.get_include(),
           "-I", sysconfig.get_paths()["include"]]
    env = dict(os.environ, LC_ALL="C")  # plain quotes in the compiler's messages
    return subprocess.run(cmd, input=source, capture_output=True, text=True, env=env)


@pytest.mark.parametrize(
    "body, error",
    [
        ('rt::def(M, "f", {"x", P("y", py::none())}, [](py::object x, py::object y) { return y; });', None),
        ('rt::def(M, "f", {"x", "y"}, [](py::object x, py::object y) { return yy; });', "'yy' was not declared"),
        ('rt::def(M, "f", {"x", "y"}, [](py::object x) { return x; });',
         "one C++ parameter per Python parameter"),
        ('rt::Class c(M, "C"); c.def("m", {"self", "x"}, [](py::object self, int x) {});',
         "each parameter of the body is a py::object"),
        ('rt::def(M, "f", {"x"}, [](rt::Args& a) { return a["x"]; });', "invalid conversion from 'const char*'"),
    ],
    ids=["matching", "misspelt", "one-too-few", "not-an-object", "read-by-name"],
)
def test_named_arguments_are_checked_by_the_compiler(body, error):
    result = _compile("using rt::P;\n" + body)
    if error is None:
        assert result.returncode == 0, result.stderr
    else:
        assert result.returncode != 0 and error in result.stderr
