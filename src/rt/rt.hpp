// tarvex runtime: the small layer every extension module links in so that its body reads like the
// Python module it stands for.
//
//  * rt::Module    - the module namespace; globals are looked up at call time (tests can patch them)
//                    and import statements keep Python's semantics (relative imports, ImportError text).
//  * rt::Class     - builds a plain class with type(name, (object,), namespace): methods in source
//                    order, __module__/__qualname__/__doc__ set, bound in the module when finished.
//  * rt::function  - a Python-faithful function object: positional-or-keyword parameters with
//                    defaults made once, *args/**kwargs and keyword-only parameters, __name__,
//                    __qualname__, __doc__, __defaults__, __kwdefaults__, __module__, __globals__,
//                    __dict__, inspect.signature support, method binding and CPython 3.9's TypeError
//                    wording for bad calls.
//  * named binding - a function whose C++ parameters are the Python parameters (rt::bind and the
//                    overloads of def/closure/function taking such a function).
//  * helpers       - truthiness, ==, print, str.format, `with` blocks, isinstance, raise, and
//                    kw()/list() built from Python objects or plain C++ values.
//
// Everything here must be called with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace rt {
namespace py = pybind11;

// Runs a module body as the module's execution step. A Python error raised by the body (for
// example the ImportError of one of its import statements) propagates out of the import unchanged.
int run_module_body(PyObject* module, void (*body)(py::module_&));

// ---------------------------------------------------------------------------------------------
// Module namespace

class Module {
 public:
  Module() = default;
  explicit Module(py::module_ m);

  // Name lookup as a function body does it: the module's globals, then builtins. Raises NameError.
  py::object g(const char* name) const;
  // Bind a name in the module namespace.
  void set(const char* name, py::handle value) const;

  // `import name` (binds the top-level package) or `import name as alias` (binds the submodule).
  void import_(const char* name, const char* alias = nullptr) const;
  // `from <module> import a as b, ...` with `level` leading dots (1 for `from .utils import x`).
  // Each pair is {imported name, bound name}; a null or empty bound name means the same name.
  void from_import(const char* module, std::initializer_list<std::pair<const char*, const char*>> names,
                   int level = 0) const;

  const std::string& name() const { return name_; }
  py::dict globals() const { return globals_; }
  py::module_ module() const { return py::reinterpret_borrow<py::module_>(mod_); }

 private:
  py::object mod_;
  py::dict globals_;
  std::string name_;
};

// ---------------------------------------------------------------------------------------------
// Parameters and arguments

enum class Kind { PosOrKw, VarPos, KwOnly, VarKw };

struct Param {
  std::string name;
  py::object default_;  // null: required
  Kind kind = Kind::PosOrKw;

  Param(const char* n) : name(n) {}             // NOLINT: implicit so that {"self", "data"} reads naturally
  Param(std::string n) : name(std::move(n)) {}  // NOLINT
  Param(const char* n, py::object d, Kind k = Kind::PosOrKw) : name(n), default_(std::move(d)), kind(k) {}
};

// A parameter with a default value. The value is made once, when the function is defined.
Param P(const char* name, py::object default_value);
// A parameter whose default is None.
Param PNone(const char* name);
// *args, **kwargs and keyword-only parameters.
Param VarArgs(const char* name = "args");
Param VarKw(const char* name = "kwargs");
Param KwOnly(const char* name);  // required keyword-only
Param KwOnly(const char* name, py::object default_value);

// The bound arguments of one call, in parameter order. They are read by position only: a body reads
// them by name as C++ parameters (see bind), so that a misspelt name does not compile.
class Args {
 public:
  // By position in the parameter list (self is 0 for a method).
  py::object operator[](size_t i) const;
  // The instance of a method call (parameter 0).
  py::object self() const { return (*this)[size_t(0)]; }
  size_t size() const { return values_.size(); }

  std::vector<py::object> values_;
};

using Impl = std::function<py::object(Args&)>;

// ---------------------------------------------------------------------------------------------
// Arguments by C++ name
//
// A body may take the bound arguments as C++ parameters instead of an Args&: one py::object per
// Python parameter, in the order of the parameter list and under the same names.
//
//   c.def("show", {"self", PNone("name"), P("figsize", fs)},
//         [M](py::object self, py::object name, py::object figsize) { ... });
//
// The body reads `figsize`, so a misspelt name does not compile, and the compiler checks that the
// body takes as many parameters as the list names (the list is written as a braced list, whose length
// the overloads below see). *args arrives as a tuple and **kwargs as a dict, both as py::object. A
// body that returns nothing returns None.

namespace detail {
template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> {
  static constexpr size_t arity = sizeof...(A);
  static constexpr bool all_objects = (std::is_same<std::decay_t<A>, py::object>::value && ...);
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (C::*)(A...) const> {};

template <typename F, size_t... I>
py::object call_named(F& f, Args& a, std::index_sequence<I...>) {
  if constexpr (std::is_void<decltype(f(a[I]...))>::value) {
    f(a[I]...);
    return py::none();
  } else {
    return py::object(f(a[I]...));
  }
}

// Enables the named overloads only for bodies that do not take an Args&.
template <typename F>
using if_named = std::enable_if_t<!std::is_invocable<F&, Args&>::value, int>;

template <size_t N>
std::vector<Param> param_vector(const Param (&params)[N]) {
  return std::vector<Param>(std::begin(params), std::end(params));
}
}  // namespace detail

// The Impl of a body that takes the N bound arguments as C++ parameters.
template <size_t N, typename F>
Impl bind(F body) {
  static_assert(detail::Signature<F>::arity == N,
                "the body takes one C++ parameter per Python parameter, in the same order");
  static_assert(detail::Signature<F>::all_objects, "each parameter of the body is a py::object");
  return [body = std::move(body)](Args& a) mutable -> py::object {
    return detail::call_named(body, a, std::make_index_sequence<N>{});
  };
}

// Make a function object. `qualname` defaults to `name`. `doc` null means __doc__ is None.
py::object function(const Module& M, const std::string& name, std::vector<Param> params, Impl impl,
                    const char* doc = nullptr, const std::string& qualname = "");

// A closure defined inside `outer_qualname` (for example "ScoutPanel.scout_panel"): its qualname is
// "<outer_qualname>.<locals>.<name>".
py::object closure(const Module& M, const std::string& outer_qualname, const std::string& name,
                   std::vector<Param> params, Impl impl, const char* doc = nullptr);

// Define a module-level function and bind it in the module.
py::object def(const Module& M, const char* name, std::vector<Param> params, Impl impl, const char* doc = nullptr);

// The same three with a body that takes its arguments by C++ name (see bind).
template <size_t N, typename F, detail::if_named<F> = 0>
py::object function(const Module& M, const std::string& name, const Param (&params)[N], F body,
                    const char* doc = nullptr, const std::string& qualname = "") {
  return function(M, name, detail::param_vector(params), bind<N>(std::move(body)), doc, qualname);
}
template <size_t N, typename F, detail::if_named<F> = 0>
py::object closure(const Module& M, const std::string& outer_qualname, const std::string& name,
                   const Param (&params)[N], F body, const char* doc = nullptr) {
  return closure(M, outer_qualname, name, detail::param_vector(params), bind<N>(std::move(body)), doc);
}
template <size_t N, typename F, detail::if_named<F> = 0>
py::object def(const Module& M, const char* name, const Param (&params)[N], F body, const char* doc = nullptr) {
  return def(M, name, detail::param_vector(params), bind<N>(std::move(body)), doc);
}

// ---------------------------------------------------------------------------------------------
// Classes

class Class {
 public:
  Class(const Module& M, const char* name, const char* doc = nullptr);

  // An instance method; params must start with "self".
  Class& def(const char* name, std::vector<Param> params, Impl impl, const char* doc = nullptr);
  // A static method (wrapped in staticmethod()).
  Class& def_static(const char* name, std::vector<Param> params, Impl impl, const char* doc = nullptr);
  // The same two with a body that takes its arguments by C++ name (see bind).
  template <size_t N, typename F, detail::if_named<F> = 0>
  Class& def(const char* name, const Param (&params)[N], F body, const char* doc = nullptr) {
    return def(name, detail::param_vector(params), bind<N>(std::move(body)), doc);
  }
  template <size_t N, typename F, detail::if_named<F> = 0>
  Class& def_static(const char* name, const Param (&params)[N], F body, const char* doc = nullptr) {
    return def_static(name, detail::param_vector(params), bind<N>(std::move(body)), doc);
  }
  // Any other class attribute, in source order.
  Class& attr(const char* name, py::object value);

  // type(name, (object,), namespace), bound in the module under its name. Returns the class.
  py::object finish();

  const std::string& qualname() const { return name_; }

 private:
  Module M_;
  std::string name_;
  py::dict ns_;
};

// ---------------------------------------------------------------------------------------------
// Python semantics

bool truthy(py::handle o);                     // bool(o)
bool eq(py::handle a, py::handle b);           // bool(a == b)
py::object op_eq(py::handle a, py::handle b);  // a == b (may be an array)
bool is_none(py::handle o);
bool isinstance(py::handle o, py::handle cls);
py::object type_of(py::handle o);
py::str repr(py::handle o);

// A Python object, or a plain C++ value made into one: bool -> bool, other integers -> int,
// floating point -> float, const char* and std::string -> str. The items of kw() and list().
class Value {
 public:
  template <typename T, std::enable_if_t<std::is_convertible<T, py::object>::value, int> = 0>
  Value(T&& o) : obj_(std::forward<T>(o)) {}  // NOLINT: implicit, so that items read as values
  template <typename T, std::enable_if_t<std::is_same<T, bool>::value, int> = 0>
  Value(T b) : obj_(py::bool_(b)) {}  // NOLINT
  template <typename T, std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value, int> = 0>
  Value(T i) : obj_(py::int_(i)) {}  // NOLINT
  template <typename T, std::enable_if_t<std::is_floating_point<T>::value, int> = 0>
  Value(T d) : obj_(py::float_(static_cast<double>(d))) {}  // NOLINT
  Value(const char* s) : obj_(py::str(s)) {}                // NOLINT
  Value(const std::string& s) : obj_(py::str(s)) {}         // NOLINT

  const py::object& object() const { return obj_; }

 private:
  py::object obj_;
};

// One keyword argument of kw().
using KwItem = std::pair<const char*, Value>;

// [a, b, ...] as a new list: list({x, 3, "text"}).
py::list list(std::initializer_list<Value> items);
// a + b, a - b, a * b, a / b with Python's semantics (numbers, arrays, sequences).
py::object add(py::handle a, py::handle b);
py::object sub(py::handle a, py::handle b);
py::object mul(py::handle a, py::handle b);
py::object truediv(py::handle a, py::handle b);
// `a, b, ... = value`: the n items of an iterable, with the interpreter's unpacking errors.
std::vector<py::object> unpack(py::handle value, size_t n);

// print(*args, sep=' ', end='\n') through builtins.print, so notebook capture sees it.
void print_args(py::tuple args, py::object sep = py::none(), py::object end = py::none());
template <typename... A>
void print(A&&... a) {
  print_args(py::make_tuple(std::forward<A>(a)...));
}

// fmt.format(*args)
template <typename... A>
py::str format(const char* fmt, A&&... a) {
  return py::str(fmt).attr("format")(std::forward<A>(a)...);
}

// Raise an instance of the given Python exception class with a message.
[[noreturn]] void raise(py::handle exc_type, const std::string& msg);
[[noreturn]] void raise_value_error(const std::string& msg);
[[noreturn]] void raise_type_error(const std::string& msg);
[[noreturn]] void raise_not_implemented(const std::string& what);

// `with cm as value: body(value)`. __exit__ receives the exception of the body (type, value,
// traceback); the exception is swallowed only when __exit__ returns a true value, as in Python.
void with(py::handle cm, const std::function<void(py::object)>& body);

// Keyword-argument dictionary builder: kw({{"figsize", fs}, {"bins", 10}, {"description", "Model:"}}).
py::dict kw(std::initializer_list<KwItem> items);

}  // namespace rt

// TX_MODULE(name, m) { body }: a module whose initialisation returns a module definition with a
// single execution step that runs the body (multi-phase initialisation). Unlike PYBIND11_MODULE,
// an error raised by the body reaches the importer as it is, not wrapped in
// ImportError("initialization failed").
#define TX_MODULE(name, variable)                                                    \
  PYBIND11_MODULE_PYINIT(name, (pybind11::detail::get_num_interpreters_seen() += 1)) \
  static void PYBIND11_CONCAT(tx_body_, name)(::pybind11::module_&);                 \
  int PYBIND11_CONCAT(pybind11_exec_, name)(PyObject * pm) {                         \
    return ::rt::run_module_body(pm, &PYBIND11_CONCAT(tx_body_, name));              \
  }                                                                                  \
  void PYBIND11_CONCAT(tx_body_, name)(::pybind11::module_ & variable)
