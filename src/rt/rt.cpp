/*
 * Provides a native runtime that reproduces Python module, function, class and statement behaviour
 * on top of pybind11 and the CPython C API. Module wraps a module's globals dict for name lookup,
 * binding and import statements, and def, closure and Class build Python-visible callables from a
 * C++ Impl plus a Param list. Each callable is an instance of a heap type named "function",
 * created lazily once. Calling one binds the positional and keyword arguments against its Param
 * list and its current __defaults__/__kwdefaults__ into an Args, then runs the Impl. Helpers raise
 * Python errors as py::error_already_set, and func_call or run_module_body turn those back into a
 * set error plus a null or -1 return.
 */
#include "rt.hpp"

#include <structmember.h>

#include <cstring>
#include <exception>
#include <memory>

namespace rt {

// =============================================================================================
// Module

int run_module_body(PyObject* module, void (*body)(py::module_&)) {
  // Returns 0 on success and -1 with a Python error set on failure, the convention of a module
  // exec step. Every C++ exception the body throws is converted here.
  try {
    auto m = py::reinterpret_borrow<py::module_>(module);
    body(m);
    return 0;
  } catch (py::error_already_set& e) {
    // Puts the captured Python exception back as the current error, so the importer sees the
    // original type and traceback.
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::exception& e) {
    // Any other standard exception surfaces as ImportError carrying what(), since it happened
    // while the module was initializing.
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return -1;
}

// globals_ refers to the module's own __dict__, so writes through set() become module attributes
// at once. name_ is read from __name__ once, at construction.
Module::Module(py::module_ m)
    : mod_(m), globals_(py::reinterpret_borrow<py::dict>(PyModule_GetDict(m.ptr()))),
      name_(py::str(m.attr("__name__"))) {}

// Resolves names in the order Python uses for globals: the module dict first, then builtins, and
// otherwise NameError. All lookups hand back new references.
py::object Module::g(const char* name) const {
  PyObject* v = PyDict_GetItemString(globals_.ptr(), name);  // borrowed
  if (v) return py::reinterpret_borrow<py::object>(v);
  // PyEval_GetBuiltins gives the builtins of the executing frame. When no frame is running it
  // yields null, and the builtins module is imported instead.
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  if (builtins) {
    v = PyDict_GetItemString(builtins, name);
    if (v) return py::reinterpret_borrow<py::object>(v);
  } else {
    py::object b = py::module_::import("builtins");
    if (py::hasattr(b, name)) return b.attr(name);
  }
  PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
  throw py::error_already_set();
}

// Overwrites any existing binding of the same name.
void Module::set(const char* name, py::handle value) const { globals_[name] = value; }

// Level 0 is an absolute import, and a positive level is relative to the package named by globals.
// An empty fromlist handle passes null, so a dotted name returns its top-level package rather than
// the leaf.
static py::object import_level(const char* module, py::handle globals, py::handle fromlist, int level) {
  py::str mod(module);
  PyObject* r =
      PyImport_ImportModuleLevelObject(mod.ptr(), globals.ptr(), nullptr, fromlist ? fromlist.ptr() : nullptr, level);
  // The import returns a new reference, which is stolen so that it is released exactly once.
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// Because no fromlist is passed, top is always the top-level package; for "a.b.c" it is module a.
void Module::import_(const char* name, const char* alias) const {
  py::object top = import_level(name, globals_, py::handle(), 0);
  if (alias && *alias) {
    // `import a.b.c as x` binds the submodule a.b.c (attribute walk as the interpreter does).
    std::string full(name);
    py::object cur = top;
    // Walks the attributes after the first dot. For "a.b.c": pos=1 and next=3 give part "b"; then
    // pos=3 and next=npos give part "c", so cur ends as a.b.c.
    size_t pos = full.find('.');
    while (pos != std::string::npos) {
      size_t next = full.find('.', pos + 1);
      std::string part = full.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
      cur = cur.attr(part.c_str());
      pos = next;
    }
    set(alias, cur);
  } else {
    // Without an alias, `import a.b.c` binds only "a" to the top package, as the interpreter does.
    std::string full(name);
    std::string first = full.substr(0, full.find('.'));
    set(first.c_str(), top);
  }
}

static py::object import_from_one(py::handle module, const char* name) {
  // The interpreter's IMPORT_FROM: attribute, then sys.modules["<pkg>.<name>"], else ImportError.
  PyObject* x = PyObject_GetAttrString(module.ptr(), name);
  if (x) return py::reinterpret_steal<py::object>(x);
  // Only a missing attribute triggers the sys.modules fallback; any other error raised by the
  // attribute lookup propagates as is.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  // A missing or non-string __name__ skips the sys.modules lookup and leads to the shorter error
  // message below.
  py::object pkgname = py::getattr(module, "__name__", py::none());
  if (PyUnicode_Check(pkgname.ptr())) {
    std::string full = py::str(pkgname).cast<std::string>() + "." + name;
    py::dict modules = py::module_::import("sys").attr("modules");
    // Finds a submodule that is already imported but not yet set as an attribute of its package,
    // for example during circular imports.
    if (modules.contains(full.c_str())) return modules[full.c_str()];
  }
  py::object path = py::getattr(module, "__file__", py::none());
  py::object msg;
  // A module without __file__ is reported as "unknown location" in both the message and the path
  // attribute.
  py::object pathtext = path.is_none() ? py::str("unknown location") : py::str(path);
  if (!PyUnicode_Check(pkgname.ptr())) {
    msg = py::str("cannot import name {!r}").attr("format")(name);
  } else {
    msg = py::str("cannot import name {!r} from {!r} ({})").attr("format")(name, pkgname, pathtext);
  }
  // The ImportError instance is built with name= and path= keywords so that those attributes are
  // set. Raising the instance itself keeps them.
  py::object exc = py::reinterpret_borrow<py::object>(PyExc_ImportError)(
      msg, py::arg("name") = pkgname, py::arg("path") = path.is_none() ? py::object(pathtext) : path);
  PyErr_SetObject(PyExc_ImportError, exc.ptr());
  throw py::error_already_set();
}

// Passing the names as fromlist makes the import return the named module itself, not its top
// package. Names are resolved and bound one at a time, so a failure on a later name leaves the
// earlier ones already bound.
void Module::from_import(const char* module, std::initializer_list<std::pair<const char*, const char*>> names,
                         int level) const {
  py::list fromlist;
  for (auto& n : names) fromlist.append(py::str(n.first));
  py::object mod = import_level(module, globals_, py::tuple(fromlist), level);
  for (auto& n : names) {
    py::object v = import_from_one(mod, n.first);
    set((n.second && *n.second) ? n.second : n.first, v);
  }
}

// =============================================================================================
// Parameters

Param P(const char* name, py::object d) { return Param(name, std::move(d), Kind::PosOrKw); }
// A default-constructed py::object means "no default": KwOnly(name) is required, while PNone gives
// a None default.
Param PNone(const char* name) { return Param(name, py::none(), Kind::PosOrKw); }
Param VarArgs(const char* name) { return Param(name, py::object(), Kind::VarPos); }
Param VarKw(const char* name) { return Param(name, py::object(), Kind::VarKw); }
Param KwOnly(const char* name) { return Param(name, py::object(), Kind::KwOnly); }
Param KwOnly(const char* name, py::object d) { return Param(name, std::move(d), Kind::KwOnly); }

// Indices follow the declaration order of the parameters, with *args and **kwargs occupying their
// own slots.
py::object Args::operator[](size_t i) const {
  if (i >= values_.size()) throw std::out_of_range("argument index");
  return values_[i];
}

// =============================================================================================
// Function object

struct FuncData {
  std::string code_name;  // the name CPython 3.9 puts in argument errors (co_name)
  std::vector<Param> params;
  size_t n_pos = 0;  // positional-or-keyword parameters
  int var_pos = -1;  // index of *args
  int var_kw = -1;   // index of **kwargs
  // Indices into params of the keyword-only parameters, in declaration order.
  std::vector<size_t> kwonly;
  // The C++ body, called with the bound Args.
  Impl impl;
};

// Layout of a function instance. Its PyObject fields are owned references that the collector
// traverses, and data is a separately owned C++ block freed only in func_dealloc.
struct FuncObject {
  PyObject_HEAD
  PyObject* name;
  PyObject* qualname;
  PyObject* doc;
  PyObject* module;
  PyObject* globals;
  PyObject* defaults;    // tuple or None
  PyObject* kwdefaults;  // dict or None
  // Created on demand by get_dict.
  PyObject* dict;
  // Managed by the weak-reference machinery; cleared in func_dealloc before the fields are
  // released.
  PyObject* weakreflist;
  FuncData* data;
};

// Set by get_func_type on first use and reused for every later function.
static PyTypeObject* func_type = nullptr;

// The type is visited because instances of a heap type hold a reference to it.
static int func_traverse(FuncObject* f, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(f));
  Py_VISIT(f->name);
  Py_VISIT(f->qualname);
  Py_VISIT(f->doc);
  Py_VISIT(f->module);
  Py_VISIT(f->globals);
  Py_VISIT(f->defaults);
  Py_VISIT(f->kwdefaults);
  Py_VISIT(f->dict);
  return 0;
}

// Drops only the Python references, to break cycles. data and its Impl stay until dealloc.
static int func_clear(FuncObject* f) {
  Py_CLEAR(f->name);
  Py_CLEAR(f->qualname);
  Py_CLEAR(f->doc);
  Py_CLEAR(f->module);
  Py_CLEAR(f->globals);
  Py_CLEAR(f->defaults);
  Py_CLEAR(f->kwdefaults);
  Py_CLEAR(f->dict);
  return 0;
}

// Untracking comes first so the collector never sees a half-destroyed object. tp is read
// beforehand because f is invalid after tp_free, and the heap type's reference is released last.
static void func_dealloc(FuncObject* f) {
  PyTypeObject* tp = Py_TYPE(f);
  PyObject_GC_UnTrack(f);
  if (f->weakreflist) PyObject_ClearWeakRefs(reinterpret_cast<PyObject*>(f));
  func_clear(f);
  if (f->data) {
    // The captured Python objects in the closure need the GIL, which we hold here.
    delete f->data;
    f->data = nullptr;
  }
  tp->tp_free(f);
  Py_DECREF(tp);
}

static PyObject* func_repr(FuncObject* f) { return PyUnicode_FromFormat("<function %U at %p>", f->qualname, f); }

// Like a Python function, access through a class (obj null or None) returns the function itself,
// while access through an instance returns a bound method.
static PyObject* func_descr_get(PyObject* self, PyObject* obj, PyObject* /*type*/) {
  if (obj == nullptr || obj == Py_None) {
    Py_INCREF(self);
    return self;
  }
  return PyMethod_New(self, obj);
}

// --- argument binding with CPython 3.9's messages ---------------------------------------------

static std::string qrepr(const std::string& s) {
  // Uses Python's repr so quoting matches the interpreter's messages, e.g. x becomes 'x'.
  py::str r = py::repr(py::str(s));
  return r.cast<std::string>();
}

[[noreturn]] static void type_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw py::error_already_set();
}

// Builds messages such as "f() missing 2 required positional arguments: 'a' and 'b'". Three names
// give "'a', 'b', and 'c'". Callers only pass a non-empty list.
static void missing_arguments(const std::string& fname, const char* kind, const std::vector<std::string>& names) {
  std::string list;
  size_t n = names.size();
  if (n == 1) {
    list = qrepr(names[0]);
  } else if (n == 2) {
    list = qrepr(names[0]) + " and " + qrepr(names[1]);
  } else {
    // Joins every name except the last two with ", ".
    for (size_t i = 0; i + 2 < n; ++i) list += qrepr(names[i]) + ", ";
    list += qrepr(names[n - 2]) + ", and " + qrepr(names[n - 1]);
  }
  type_error(fname + "() missing " + std::to_string(n) + " required " + kind + " argument" + (n == 1 ? "" : "s") +
             ": " + list);
}

// Steps run in a fixed order: positional fill, the *args slice, keyword matching, the too-many
// check, missing without defaults, __defaults__, keyword-only defaults, then copying into out. The
// order decides which error wins when several apply, as in the interpreter.
static void bind_arguments(FuncObject* f, PyObject* args, PyObject* kwargs, Args& out) {
  FuncData& d = *f->data;
  const std::string& fname = d.code_name;
  const size_t nparams = d.params.size();
  std::vector<PyObject*> slots(nparams, nullptr);  // borrowed until copied into out
  // args may be null when the function is called with no positional arguments.
  const Py_ssize_t argcount = args ? PyTuple_GET_SIZE(args) : 0;
  const size_t co_argcount = d.n_pos;

  // positional
  size_t n = std::min<size_t>(size_t(argcount), co_argcount);
  // Slots beyond n stay null and are left for keywords or defaults.
  for (size_t i = 0; i < n; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  py::tuple varargs;
  if (d.var_pos >= 0) {
    // Example: with 2 positional parameters and 5 arguments, extra is 3 and the slice is [2, 5).
    // With args null, an empty tuple is sliced, giving ().
    Py_ssize_t extra = argcount > Py_ssize_t(co_argcount) ? argcount - Py_ssize_t(co_argcount) : 0;
    varargs = py::reinterpret_steal<py::tuple>(
        PyTuple_GetSlice(args ? args : py::tuple().ptr(), Py_ssize_t(co_argcount), Py_ssize_t(co_argcount) + extra));
  }
  py::dict varkw;

  // keywords
  if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) type_error("keywords must be strings");
      std::string k = py::reinterpret_borrow<py::str>(key).cast<std::string>();
      int found = -1;
      // A linear search in which only positional-or-keyword and keyword-only names match. A
      // keyword spelled like the *args or **kwargs parameter is therefore unknown.
      for (size_t i = 0; i < nparams; ++i) {
        const Param& p = d.params[i];
        if ((p.kind == Kind::PosOrKw || p.kind == Kind::KwOnly) && p.name == k) {
          found = int(i);
          break;
        }
      }
      if (found < 0) {
        // Unknown names go to **kwargs under their original key object when the function has one.
        if (d.var_kw >= 0) {
          varkw[key] = value;
          continue;
        }
        type_error(fname + "() got an unexpected keyword argument '" + k + "'");
      }
      // Catches a positional and a keyword value for the same parameter, e.g. f(1, a=2) where a is
      // the first parameter.
      if (slots[size_t(found)] != nullptr) type_error(fname + "() got multiple values for argument '" + k + "'");
      slots[size_t(found)] = value;
    }
  }

  // too many positional
  if (size_t(argcount) > co_argcount && d.var_pos < 0) {
    size_t defcount = 0;
    for (size_t i = 0; i < co_argcount; ++i)
      if (d.params[i].default_) ++defcount;
    size_t kwonly_given = 0;
    for (size_t i : d.kwonly)
      if (slots[i]) ++kwonly_given;
    std::string sig;
    bool plural;
    if (defcount) {
      plural = true;
      sig = "from " + std::to_string(co_argcount - defcount) + " to " + std::to_string(co_argcount);
    } else {
      plural = co_argcount != 1;
      sig = std::to_string(co_argcount);
    }
    std::string kwonly_sig;
    // Example suffix: "but 3 positional arguments (and 1 keyword-only argument) were given".
    if (kwonly_given) {
      kwonly_sig = std::string(" positional argument") + (argcount != 1 ? "s" : "") + " (and " +
                   std::to_string(kwonly_given) + " keyword-only argument" + (kwonly_given != 1 ? "s" : "") + ")";
    }
    type_error(fname + "() takes " + sig + " positional argument" + (plural ? "s" : "") + " but " +
               std::to_string(argcount) + kwonly_sig + " " + (argcount == 1 && !kwonly_given ? "was" : "were") +
               " given");
  }

  // missing positional (those without a default)
  if (size_t(argcount) < co_argcount) {
    std::vector<std::string> missing;
    for (size_t i = size_t(argcount); i < co_argcount; ++i)
      if (!slots[i] && !d.params[i].default_) missing.push_back(d.params[i].name);
    if (!missing.empty()) missing_arguments(fname, "positional", missing);
  }

  // defaults: from __defaults__ (which may have been reassigned), aligned to the last parameters
  PyObject* defaults = f->defaults;
  Py_ssize_t ndef = (defaults && PyTuple_Check(defaults)) ? PyTuple_GET_SIZE(defaults) : 0;
  for (size_t i = 0; i < co_argcount; ++i) {
    if (slots[i]) continue;
    // Defaults fill the last parameters. With co_argcount 4 and ndef 2, di = i - 2: parameters 2
    // and 3 take defaults[0] and defaults[1], and parameters 0 and 1 get negative indices and no
    // default.
    Py_ssize_t di = Py_ssize_t(i) - (Py_ssize_t(co_argcount) - ndef);
    if (di >= 0 && di < ndef) slots[i] = PyTuple_GET_ITEM(defaults, di);
  }
  // still missing (only when __defaults__ was shortened)
  {
    std::vector<std::string> missing;
    for (size_t i = 0; i < co_argcount; ++i)
      if (!slots[i]) missing.push_back(d.params[i].name);
    if (!missing.empty()) missing_arguments(fname, "positional", missing);
  }
  // keyword-only
  if (!d.kwonly.empty()) {
    std::vector<std::string> missing;
    for (size_t i : d.kwonly) {
      if (slots[i]) continue;
      // A non-dict __kwdefaults__ or an absent key counts as no default.
      PyObject* kd = (f->kwdefaults && PyDict_Check(f->kwdefaults))
                         ? PyDict_GetItemString(f->kwdefaults, d.params[i].name.c_str())
                         : nullptr;
      if (kd)
        slots[i] = kd;
      else
        missing.push_back(d.params[i].name);
    }
    if (!missing.empty()) missing_arguments(fname, "keyword-only", missing);
  }

  // out mirrors params. The *args slot gets the tuple and the **kwargs slot gets the dict, empty
  // when nothing was collected, and every other slot gets a new reference to its bound value.
  out.values_.resize(nparams);
  for (size_t i = 0; i < nparams; ++i) {
    if (int(i) == d.var_pos)
      out.values_[i] = varargs;
    else if (int(i) == d.var_kw)
      out.values_[i] = varkw;
    else
      out.values_[i] = py::reinterpret_borrow<py::object>(slots[i]);
  }
}

// Returns a new reference, or null with a Python error set; no C++ exception escapes into the
// interpreter.
static PyObject* func_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  FuncObject* f = reinterpret_cast<FuncObject*>(self);
  try {
    Args a;
    bind_arguments(f, args, kwargs, a);
    // Keep the function alive while its body runs (a body may drop the last reference to it).
    py::object keep = py::reinterpret_borrow<py::object>(self);
    py::object r = f->data->impl(a);
    // A null result from the Impl becomes None, like a Python function that falls off its end.
    if (!r) r = py::none();
    return r.release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    // Allocation failure becomes MemoryError; other standard exceptions become RuntimeError with
    // what().
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
  return nullptr;
}

// --- attributes --------------------------------------------------------------------------------

static PyObject* get_signature(FuncObject* f, void*) {
  // Builds a fresh inspect.Signature on each access, so reassigned __defaults__ and __kwdefaults__
  // show up. Positional defaults use the same right-alignment as bind_arguments.
  try {
    py::module_ inspect = py::module_::import("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::object Signature = inspect.attr("Signature");
    FuncData& d = *f->data;
    py::list params;
    PyObject* defaults = f->defaults;
    Py_ssize_t ndef = (defaults && PyTuple_Check(defaults)) ? PyTuple_GET_SIZE(defaults) : 0;
    for (size_t i = 0; i < d.params.size(); ++i) {
      const Param& p = d.params[i];
      py::object kind;
      py::object def = Parameter.attr("empty");
      switch (p.kind) {
        case Kind::PosOrKw: {
          kind = Parameter.attr("POSITIONAL_OR_KEYWORD");
          Py_ssize_t di = Py_ssize_t(i) - (Py_ssize_t(d.n_pos) - ndef);
          if (di >= 0 && di < ndef) def = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(defaults, di));
          break;
        }
        case Kind::VarPos: kind = Parameter.attr("VAR_POSITIONAL"); break;
        case Kind::KwOnly: {
          kind = Parameter.attr("KEYWORD_ONLY");
          PyObject* kd = (f->kwdefaults && PyDict_Check(f->kwdefaults))
                             ? PyDict_GetItemString(f->kwdefaults, p.name.c_str())
                             : nullptr;
          if (kd) def = py::reinterpret_borrow<py::object>(kd);
          break;
        }
        case Kind::VarKw: kind = Parameter.attr("VAR_KEYWORD"); break;
      }
      params.append(Parameter(p.name, kind, py::arg("default") = def));
    }
    return Signature(params).release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
    return nullptr;
  }
}

static PyObject* get_defaults(FuncObject* f, void*) {
  // A null field is reported as None.
  PyObject* v = f->defaults ? f->defaults : Py_None;
  Py_INCREF(v);
  return v;
}

// Deleting the attribute or assigning None both store None, so binding then treats every
// positional parameter as having no default.
static int set_defaults(FuncObject* f, PyObject* v, void*) {
  if (v == nullptr || v == Py_None) {
    Py_CLEAR(f->defaults);
    Py_INCREF(Py_None);
    f->defaults = Py_None;
    return 0;
  }
  if (!PyTuple_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
    return -1;
  }
  Py_INCREF(v);
  Py_XSETREF(f->defaults, v);
  return 0;
}

static PyObject* get_kwdefaults(FuncObject* f, void*) {
  PyObject* v = f->kwdefaults ? f->kwdefaults : Py_None;
  Py_INCREF(v);
  return v;
}

static int set_kwdefaults(FuncObject* f, PyObject* v, void*) {
  // Deleting __kwdefaults__ stores None, which means no keyword-only defaults.
  if (v == nullptr) v = Py_None;
  if (v != Py_None && !PyDict_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "__kwdefaults__ must be set to a dict object");
    return -1;
  }
  Py_INCREF(v);
  Py_XSETREF(f->kwdefaults, v);
  return 0;
}

static int set_str_attr(PyObject** slot, PyObject* v, const char* what) {
  // Deletion is refused as well as non-strings, so name and qualname stay non-null once function()
  // has set them, which func_repr, get_name and get_qualname rely on.
  if (v == nullptr || !PyUnicode_Check(v)) {
    PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
    return -1;
  }
  Py_INCREF(v);
  Py_XSETREF(*slot, v);
  return 0;
}

static PyObject* get_name(FuncObject* f, void*) {
  Py_INCREF(f->name);
  return f->name;
}
static int set_name(FuncObject* f, PyObject* v, void*) { return set_str_attr(&f->name, v, "__name__"); }
static PyObject* get_qualname(FuncObject* f, void*) {
  Py_INCREF(f->qualname);
  return f->qualname;
}
static int set_qualname(FuncObject* f, PyObject* v, void*) { return set_str_attr(&f->qualname, v, "__qualname__"); }

static PyObject* get_dict(FuncObject* f, void*) {
  // The dict is created on first access, so functions that never use attributes do not allocate
  // one.
  if (!f->dict) {
    f->dict = PyDict_New();
    if (!f->dict) return nullptr;
  }
  Py_INCREF(f->dict);
  return f->dict;
}

static int set_dict(FuncObject* f, PyObject* v, void*) {
  // Deleting __dict__ is refused, just like a non-dict value.
  if (v == nullptr || !PyDict_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "__dict__ must be set to a dictionary");
    return -1;
  }
  Py_INCREF(v);
  Py_XSETREF(f->dict, v);
  return 0;
}

// __signature__ has no setter, so it is read-only; the other attributes validate their values in
// their setters.
static PyGetSetDef func_getset[] = {
    {const_cast<char*>("__signature__"), reinterpret_cast<getter>(get_signature), nullptr, nullptr, nullptr},
    {const_cast<char*>("__defaults__"), reinterpret_cast<getter>(get_defaults), reinterpret_cast<setter>(set_defaults),
     nullptr, nullptr},
    {const_cast<char*>("__kwdefaults__"), reinterpret_cast<getter>(get_kwdefaults),
     reinterpret_cast<setter>(set_kwdefaults), nullptr, nullptr},
    {const_cast<char*>("__name__"), reinterpret_cast<getter>(get_name), reinterpret_cast<setter>(set_name), nullptr,
     nullptr},
    {const_cast<char*>("__qualname__"), reinterpret_cast<getter>(get_qualname), reinterpret_cast<setter>(set_qualname),
     nullptr, nullptr},
    {const_cast<char*>("__dict__"), reinterpret_cast<getter>(get_dict), reinterpret_cast<setter>(set_dict), nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// __doc__ and __module__ are plain writable object slots, while __globals__ is read-only.
static PyMemberDef func_members[] = {
    {const_cast<char*>("__doc__"), T_OBJECT, offsetof(FuncObject, doc), 0, nullptr},
    {const_cast<char*>("__module__"), T_OBJECT, offsetof(FuncObject, module), 0, nullptr},
    {const_cast<char*>("__globals__"), T_OBJECT, offsetof(FuncObject, globals), READONLY, nullptr},
    {const_cast<char*>("__dictoffset__"), T_PYSSIZET, offsetof(FuncObject, dict), READONLY, nullptr},
    {const_cast<char*>("__weaklistoffset__"), T_PYSSIZET, offsetof(FuncObject, weakreflist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

// The type is created on the first call and cached. Py_TPFLAGS_METHOD_DESCRIPTOR lets the
// interpreter call it with self prepended on method lookup without building a bound method.
static PyTypeObject* get_func_type() {
  if (func_type) return func_type;
  PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(func_dealloc)},
                         {Py_tp_traverse, reinterpret_cast<void*>(func_traverse)},
                         {Py_tp_clear, reinterpret_cast<void*>(func_clear)},
                         {Py_tp_repr, reinterpret_cast<void*>(func_repr)},
                         {Py_tp_call, reinterpret_cast<void*>(func_call)},
                         {Py_tp_descr_get, reinterpret_cast<void*>(func_descr_get)},
                         {Py_tp_getset, reinterpret_cast<void*>(func_getset)},
                         {Py_tp_members, reinterpret_cast<void*>(func_members)},
                         {0, nullptr}};
  PyType_Spec spec = {"function", int(sizeof(FuncObject)), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR, slots};
  PyObject* t = PyType_FromSpec(&spec);
  if (!t) throw py::error_already_set();
  func_type = reinterpret_cast<PyTypeObject*>(t);  // kept for the life of the process
  return func_type;
}

// Every pointer field is nulled before anything can throw, so if a later step fails, releasing
// owner deallocates an object whose fields are null and whose data, if set, is deleted.
py::object function(const Module& M, const std::string& name, std::vector<Param> params, Impl impl, const char* doc,
                    const std::string& qualname) {
  PyTypeObject* tp = get_func_type();
  FuncObject* f = PyObject_GC_New(FuncObject, tp);
  if (!f) throw py::error_already_set();
  f->name = f->qualname = f->doc = f->module = f->globals = f->defaults = f->kwdefaults = f->dict = nullptr;
  f->weakreflist = nullptr;
  f->data = nullptr;
  py::object owner = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));

  // data is attached before validation so that a logic_error below still frees it through the
  // owner.
  auto* d = new FuncData();
  f->data = d;
  d->code_name = name;
  d->impl = std::move(impl);
  // Python's order rules: positional-or-keyword, *args, keyword-only, **kwargs.
  py::list defs;
  py::dict kwdefs;
  bool seen_default = false;
  // Rejects orders Python forbids, such as a positional parameter after *args, or a parameter
  // without a default after one with a default. Because of the latter, defs lines up with the last
  // positional parameters.
  for (size_t i = 0; i < params.size(); ++i) {
    Param& p = params[i];
    switch (p.kind) {
      case Kind::PosOrKw:
        if (d->var_pos >= 0 || !d->kwonly.empty() || d->var_kw >= 0)
          throw std::logic_error(name + ": positional parameter after *args or keyword-only");
        if (p.default_) {
          seen_default = true;
          defs.append(p.default_);
        } else if (seen_default) {
          throw std::logic_error(name + ": non-default parameter follows default parameter");
        }
        d->n_pos++;
        break;
      case Kind::VarPos: d->var_pos = int(i); break;
      case Kind::KwOnly:
        d->kwonly.push_back(i);
        if (p.default_) kwdefs[p.name.c_str()] = p.default_;
        break;
      case Kind::VarKw: d->var_kw = int(i); break;
    }
  }
  d->params = std::move(params);

  f->name = py::str(name).release().ptr();
  f->qualname = py::str(qualname.empty() ? name : qualname).release().ptr();
  f->doc = doc ? py::str(doc).release().ptr() : py::none().release().ptr();
  f->module = py::str(M.name()).release().ptr();
  f->globals = M.globals().release().ptr();
  // Empty default collections are stored as None, as Python does.
  f->defaults = defs.empty() ? py::none().release().ptr() : py::tuple(defs).release().ptr();
  f->kwdefaults = kwdefs.empty() ? py::none().release().ptr() : kwdefs.release().ptr();
  // Tracking starts only after every field is set, so traversal never sees a partially initialized
  // object.
  PyObject_GC_Track(f);
  return owner;
}

py::object closure(const Module& M, const std::string& outer_qualname, const std::string& name,
                   std::vector<Param> params, Impl impl, const char* doc) {
  // The qualname follows Python's nested form, e.g. "outer.<locals>.inner".
  return function(M, name, std::move(params), std::move(impl), doc, outer_qualname + ".<locals>." + name);
}

py::object def(const Module& M, const char* name, std::vector<Param> params, Impl impl, const char* doc) {
  py::object f = function(M, name, std::move(params), std::move(impl), doc);
  M.set(name, f);
  return f;
}

// =============================================================================================
// Classes

Class::Class(const Module& M, const char* name, const char* doc) : M_(M), name_(name) {
  // ns_ collects the class body and is handed to type() in finish(). __module__ and __qualname__
  // are preset as a class statement would set them.
  ns_["__module__"] = py::str(M.name());
  ns_["__qualname__"] = py::str(name);
  // Like a class statement: __doc__ enters the namespace only when the class has a docstring
  // (type() then fills in None).
  if (doc) ns_["__doc__"] = py::str(doc);
}

Class& Class::def(const char* name, std::vector<Param> params, Impl impl, const char* doc) {
  // The qualname is "Class.method". func_descr_get makes the function bind as an instance method.
  ns_[name] = function(M_, name, std::move(params), std::move(impl), doc, name_ + "." + name);
  return *this;
}

Class& Class::def_static(const char* name, std::vector<Param> params, Impl impl, const char* doc) {
  py::object f = function(M_, name, std::move(params), std::move(impl), doc, name_ + "." + name);
  // Wrapped in staticmethod so that no instance is bound on access.
  ns_[name] = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyStaticMethod_Type))(f);
  return *this;
}

Class& Class::attr(const char* name, py::object value) {
  ns_[name] = std::move(value);
  return *this;
}

// Calls type(name, (object,), ns_) like a plain class statement and binds the result in the
// module. type() copies the namespace, so calls made on this builder afterwards do not change the
// class.
py::object Class::finish() {
  py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
  py::object base = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
  py::object cls = type(py::str(name_), py::make_tuple(base), ns_);
  M_.set(name_.c_str(), cls);
  return cls;
}

// =============================================================================================
// Python semantics

bool truthy(py::handle o) {
  // A negative result means __bool__ or __len__ raised.
  int r = PyObject_IsTrue(o.ptr());
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

py::object op_eq(py::handle a, py::handle b) {
  // Returns whatever __eq__ produced, which need not be a bool; eq() applies truthiness to it.
  PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

bool eq(py::handle a, py::handle b) { return truthy(op_eq(a, b)); }

bool is_none(py::handle o) { return o.ptr() == Py_None; }

bool isinstance(py::handle o, py::handle cls) {
  // A negative result means the check itself raised, for example through a custom
  // __instancecheck__.
  int r = PyObject_IsInstance(o.ptr(), cls.ptr());
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

py::object type_of(py::handle o) {
  // Borrows the type pointer and returns a new reference to it.
  return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(o.ptr())));
}

py::str repr(py::handle o) { return py::repr(o); }

py::list list(std::initializer_list<Value> items) {
  py::list out;
  // Each Value is converted with object() and appended in order.
  for (const Value& v : items) out.append(v.object());
  return out;
}

static py::object steal_or_throw(PyObject* r) {
  // Shared by the arithmetic helpers: a null result means the operation raised, and a non-null
  // result is a new reference to own.
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// These follow the Python operators, including reflected methods and NotImplemented handling,
// through the number protocol.
py::object add(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Add(a.ptr(), b.ptr())); }
py::object sub(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Subtract(a.ptr(), b.ptr())); }
py::object mul(py::handle a, py::handle b) { return steal_or_throw(PyNumber_Multiply(a.ptr(), b.ptr())); }
py::object truediv(py::handle a, py::handle b) { return steal_or_throw(PyNumber_TrueDivide(a.ptr(), b.ptr())); }

// Reads at most n + 1 items so that endless iterators still stop. With n=2: three items give "too
// many values to unpack (expected 2)", and one item gives "not enough values to unpack (expected
// 2, got 1)".
std::vector<py::object> unpack(py::handle value, size_t n) {
  PyObject* it = PyObject_GetIter(value.ptr());
  if (!it) {
    // Only a TypeError from the iteration protocol is replaced by the interpreter's "cannot
    // unpack" message; other errors propagate.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    raise_type_error(std::string("cannot unpack non-iterable ") + Py_TYPE(value.ptr())->tp_name + " object");
  }
  py::object iter = py::reinterpret_steal<py::object>(it);
  std::vector<py::object> out;
  while (out.size() <= n) {
    PyObject* item = PyIter_Next(iter.ptr());
    if (!item) {
      // A null item with no error set means the iterator is exhausted.
      if (PyErr_Occurred()) throw py::error_already_set();
      break;
    }
    out.push_back(py::reinterpret_steal<py::object>(item));
  }
  if (out.size() < n)
    raise_value_error("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                      std::to_string(out.size()) + ")");
  if (out.size() > n) raise_value_error("too many values to unpack (expected " + std::to_string(n) + ")");
  return out;
}

void print_args(py::tuple args, py::object sep, py::object end) {
  // A None sep or end is left out, so builtins.print applies its own defaults.
  py::object p = py::module_::import("builtins").attr("print");
  py::dict k;
  if (!sep.is_none()) k["sep"] = sep;
  if (!end.is_none()) k["end"] = end;
  p(*args, **k);
}

void raise(py::handle exc_type, const std::string& msg) {
  // Always throws after setting the error, so callers never continue past it.
  PyErr_SetString(exc_type.ptr(), msg.c_str());
  throw py::error_already_set();
}
void raise_value_error(const std::string& msg) { raise(PyExc_ValueError, msg); }
void raise_type_error(const std::string& msg) { raise(PyExc_TypeError, msg); }
void raise_not_implemented(const std::string& what) { raise(PyExc_NotImplementedError, what); }

void with(py::handle cm, const std::function<void(py::object)>& body) {
  // Follows the with statement: __enter__ and __exit__ are looked up on the type, not the
  // instance, and __exit__ is fetched first, so a manager without it fails before __enter__ runs.
  py::object mgr = py::reinterpret_borrow<py::object>(cm);
  py::object tp = type_of(mgr);
  py::object exit_ = tp.attr("__exit__");
  py::object value = tp.attr("__enter__")(mgr);
  try {
    body(value);
  } catch (py::error_already_set& e) {
    py::object etype = e.type(), evalue = e.value(), etb = e.trace();
    // A missing traceback means no Python frame was crossed, so a synthetic frame is added and the
    // exception is normalized before __exit__ sees it.
    if (!etb || etb.is_none()) {
      // Raised in native code with no Python frame in between: give __exit__ (and a notebook's
      // traceback display) a frame to show, as the interpreter would have.
      PyErr_Restore(etype.inc_ref().ptr(), evalue.inc_ref().ptr(), nullptr);
      _PyTraceback_Add("<with block>", "<tarvex native>", 0);
      PyObject *t, *v, *tb;
      PyErr_Fetch(&t, &v, &tb);
      PyErr_NormalizeException(&t, &v, &tb);
      etype = py::reinterpret_steal<py::object>(t);
      evalue = py::reinterpret_steal<py::object>(v);
      etb = tb ? py::reinterpret_steal<py::object>(tb) : py::none();
      if (tb) PyException_SetTraceback(evalue.ptr(), tb);
    }
    py::object r = exit_(mgr, etype, evalue, etb);
    if (truthy(r)) return;  // suppressed, as `with` does when __exit__ returns a true value
    // When __exit__ returns a false value, the caught exception is rethrown.
    throw;
  } catch (py::builtin_exception& e) {
    // Turn the C++ exception into the Python one so that __exit__ sees it.
    e.set_error();
    // Constructing pe fetches and clears the error just set, so __exit__ runs with no pending
    // exception.
    py::error_already_set pe;
    py::object r = exit_(mgr, pe.type(), pe.value(), pe.trace().is_none() ? py::none() : pe.trace());
    if (truthy(r)) return;
    throw pe;
  }
  // Normal completion calls __exit__ with three Nones. Its result is ignored, and any error it
  // raises propagates.
  exit_(mgr, py::none(), py::none(), py::none());
}

py::dict kw(std::initializer_list<KwItem> items) {
  // Later items with an equal key overwrite earlier ones, as in a dict display.
  py::dict d;
  for (const KwItem& it : items) d[it.first] = it.second.object();
  return d;
}

}  // namespace rt
