// Reading the texts of the training forms: monotonicity lists, layer widths and number lists.
#include <cmath>

#include "training.hpp"

namespace fitbench {
namespace training {
namespace {

py::object attr(py::handle o, const char* name) { return py::getattr(o, name); }

// A field text that cannot be read; `why` says what is wrong and how to write it.
struct TextRefusal {
  std::string why;
};

std::string text_of(py::handle o) { return py::str(o).cast<std::string>(); }
std::string quoted(py::handle o) { return rt::repr(o).cast<std::string>(); }

py::list split(py::object text, const char* sep) { return text.attr("split")(sep); }

py::str strip(py::handle s) { return py::reinterpret_borrow<py::object>(s).attr("strip")(); }

bool starts(py::handle s, const char* p) {
  return rt::truthy(py::reinterpret_borrow<py::object>(s).attr("startswith")(p));
}
bool ends(py::handle s, const char* p) { return rt::truthy(py::reinterpret_borrow<py::object>(s).attr("endswith")(p)); }

bool less(py::handle a, py::handle b) {
  int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// conv(piece) into `out`; false when conv refuses the piece with a ValueError.
bool convert(py::object conv, py::handle piece, py::object& out) {
  try {
    out = conv(piece);
    return true;
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError)) throw;
    return false;
  }
}

const char* const kMonoHint = "write feature positions such as 0, 2 or quoted feature names such as \"age\", \"bmi\"";
const char* const kSizeHint =
    "write the widths as whole numbers above 0 separated by commas, for example [40, 40] or [20,]";

// Feature names of a monotonicity list: "" (or blanks) is no feature; otherwise comma-separated
// entries, all quoted names ("age", "bmi") when the first one starts with a double quote, else all
// feature positions (0, 2, -1) looked up in the feature-name list.
py::object mono_list(const rt::Module& M, py::object flis, py::object text) {
  py::list out;
  if (rt::eq(strip(text), py::str(""))) return out;
  py::list pieces;
  for (py::handle p : split(text, ",")) {
    py::str piece = strip(p);
    if (py::len(piece) == 0) throw TextRefusal{std::string("an entry is empty; ") + kMonoHint};
    pieces.append(piece);
  }
  if (starts(pieces[0], "\"")) {
    for (py::handle p : pieces) {
      py::object s = py::reinterpret_borrow<py::object>(p);
      if (py::len(s) >= 2 && starts(s, "\"") && ends(s, "\"")) s = s[py::slice(1, -1, 1)];
      if (!flis.contains(s)) throw TextRefusal{"there is no feature named " + quoted(s)};
      out.append(s);
    }
    return out;
  }
  size_t n = py::len(flis);
  py::int_ hi(n), lo(-static_cast<long long>(n));
  for (py::handle p : pieces) {
    py::object pos;
    if (!convert(M.g("int"), p, pos)) {
      throw TextRefusal{quoted(p) + " is neither a feature position nor a quoted feature name; " + kMonoHint};
    }
    if (less(pos, lo) || !less(pos, hi)) {
      throw TextRefusal{"there is no feature at position " + text_of(pos) + "; the " + std::to_string(n) +
                        " features are at positions 0 to " + std::to_string(static_cast<long long>(n) - 1) + " (or " +
                        text_of(lo) + " to -1 counting from the end)"};
    }
    out.append(flis[pos]);
  }
  return out;
}

// Layer widths written as a list: "[40, 40]", "[20,]", "[20]" or without brackets "20, 40". One
// trailing comma is allowed; every entry must be a whole number above 0.
py::object size_list(const rt::Module& M, py::object text) {
  py::str t = strip(text);
  bool open = starts(t, "["), close = ends(t, "]");
  if (open != close) throw TextRefusal{std::string("the brackets do not match; ") + kSizeHint};
  py::object inner = open ? py::object(t[py::slice(1, -1, 1)]) : py::object(t);
  py::list pieces;
  for (py::handle p : split(inner, ",")) pieces.append(strip(p));
  if (py::len(pieces) > 1 && rt::eq(pieces[py::len(pieces) - 1], py::str(""))) pieces.attr("pop")();
  py::list out;
  for (py::handle p : pieces) {
    if (py::len(p) == 0) {
      throw TextRefusal{std::string(py::len(pieces) == 1 ? "no width is given; " : "an entry is empty; ") + kSizeHint};
    }
    py::object width;
    if (!convert(M.g("int"), p, width)) throw TextRefusal{quoted(p) + " is not a whole number; " + kSizeHint};
    if (less(width, py::int_(1))) throw TextRefusal{quoted(p) + " is not a width above 0; " + kSizeHint};
    out.append(width);
  }
  return out;
}

bool finite(py::handle value) { return !PyFloat_Check(value.ptr()) || std::isfinite(PyFloat_AsDouble(value.ptr())); }

// Comma list of numbers, each finite; empty pieces are left out.
py::object number_list(py::object conv, const char* what, const char* hint, py::object text) {
  py::list out;
  for (py::handle p : split(text, ",")) {
    if (py::len(p) == 0) continue;
    py::str piece = strip(p);
    if (py::len(piece) == 0) throw TextRefusal{std::string("an entry is empty; ") + hint};
    py::object value;
    if (!convert(conv, p, value)) throw TextRefusal{quoted(piece) + " is not " + what + "; " + hint};
    if (!finite(value)) throw TextRefusal{quoted(piece) + " is not a finite number; " + hint};
    out.append(value);
  }
  return out;
}

// The value of a list-valued field of the training forms, `name` being the model key, "_" and the
// parameter name; None for a name that is not read this way.
py::object render_text(const rt::Module& M, py::object self, py::object name, py::object value) {
  auto is = [&](const char* n) { return rt::eq(name, py::str(n)); };
  if (is("gaminet_mono_decreasing_list") || is("gaminet_mono_increasing_list")) {
    py::object flis = attr(attr(self, "experiment"), "model_dict")[py::str("gaminet")][py::str("pipeline")].attr(
        "get_feature_names")();
    return mono_list(M, flis, value);
  }
  if (is("gaminet_subnet_size_main_effect") || is("gaminet_subnet_size_interaction")) return size_list(M, value);
  if (is("gaminet_max_epochs")) {
    return number_list(M.g("int"), "a whole number",
                       "write whole numbers separated by commas, for example 100, 100, 50", value);
  }
  if (is("gaminet_learning_rates")) {
    return number_list(M.g("float"), "a number", "write numbers separated by commas, for example 1e-2, 1e-2, 1e-3",
                       value);
  }
  if (is("reludnn_hidden_layer_sizes")) {
    // JSON first, so that a JSON text of widths keeps its value (a bare 40 stays a number), checked
    // as widths like the list form; then the size-list forms such as [20,] or 20, 40.
    py::object json = M.g("json"), parsed;
    try {
      parsed = json.attr("loads")(value);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError)) throw;
    }
    if (!parsed) return size_list(M, value);
    std::string why = widths_problem(parsed, [&](py::handle v) { return text_of(json.attr("dumps")(v)); });
    if (!why.empty()) throw TextRefusal{why + "; " + kSizeHint};
    return parsed;
  }
  return py::none();
}

}  // namespace

py::dict read_forms(const rt::Module& M, const RunCard& s, py::list ticked) {
  py::dict other_params;
  // The list-valued parameters of each family, read by render_text.
  other_params["reludnn"] = rt::list({"hidden_layer_sizes"});
  other_params["ebm"] = py::list();
  other_params["gaminet"] = rt::list({"mono_increasing_list", "mono_decreasing_list", "subnet_size_main_effect",
                                      "subnet_size_interaction", "max_epochs", "learning_rates"});
  py::dict set_config;
  for (py::handle pair : s.config_compare.attr("items")()) {
    std::vector<py::object> kv = rt::unpack(pair, 2);
    py::object key = kv[0];
    if (!ticked.contains(key)) continue;
    py::dict params;
    set_config[key] = params;
    py::object special = other_params.attr("get")(key, py::list());
    for (py::handle entry : kv[1].attr("items")()) {
      std::vector<py::object> pw = rt::unpack(entry, 2);
      py::object param = pw[0], label = pw[1];
      py::object value = attr(s.model_config_dict[key][label], "value");
      if (special.contains(param)) {
        try {
          value = render_text(M, s.self, key + py::str("_") + param, value);
        } catch (TextRefusal& r) {
          throw FieldRefusal{text_of(attr(s.self, "model_name_list")[key]) + ", " + text_of(label) + ": cannot read " +
                             quoted(value) + ": " + r.why};
        }
      }
      params[param] = value;
    }
  }
  return set_config;
}

}  // namespace training

namespace {

// Why one value is no width: "" for a finite whole number above 0.
std::string width_problem(py::handle v, const std::function<std::string(py::handle)>& show) {
  PyObject* o = v.ptr();
  if (PyBool_Check(o)) return show(v) + " is not a whole number";
  if (PyLong_Check(o)) {
    int below = PyObject_RichCompareBool(o, py::int_(1).ptr(), Py_LT);
    if (below < 0) throw py::error_already_set();
    return below ? show(v) + " is not a width above 0" : "";
  }
  if (PyFloat_Check(o)) {
    double d = PyFloat_AsDouble(o);
    if (!std::isfinite(d)) return "a number is not finite (too large, Infinity or NaN)";
    if (d != std::floor(d)) return show(v) + " is not a whole number";
    return d < 1 ? show(v) + " is not a width above 0" : "";
  }
  return show(v) + " is not a whole number";
}

}  // namespace

std::string widths_problem(py::handle value, const std::function<std::string(py::handle)>& show) {
  PyObject* o = value.ptr();
  if (PyList_Check(o) || PyTuple_Check(o)) {
    if (py::len(value) == 0) return "no width is given";
    for (py::handle item : value) {
      std::string why = width_problem(item, show);
      if (!why.empty()) return why;
    }
    return "";
  }
  if (PyBool_Check(o) || !(PyLong_Check(o) || PyFloat_Check(o))) {
    return show(value) + " is neither a width nor a list of widths";
  }
  return width_problem(value, show);
}

}  // namespace fitbench
