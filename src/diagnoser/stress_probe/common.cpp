// Helpers shared by Robustness, RobustnessComp and RobustnessGraph.
#include "stress_probe.hpp"

namespace stress_probe {

// Rounds to 8 decimals with numpy to remove float noise from products: 0.01 * 3 =
// 0.030000000000000002 becomes 0.03.
py::object round8(const rt::Module& M, py::handle value) { return M.g("np").attr("round")(value, 8); }

// Label of noise level i, std_step times i: with std_step 0.01 and i 3 it is 0.03.
py::object level_label(const rt::Module& M, py::handle std_step, int i) {
  return round8(M, mul(std_step, py::int_(i)));
}

// k runs from 1, not 0, so with alpha_step 0.1 the labels start 0.1, 0.2, 0.3.
py::list ratio_labels(const rt::Module& M, py::handle alpha_step) {
  py::list labels;
  for (int k = 1; k <= N_RATIOS; ++k) labels.append(round8(M, mul(py::int_(k), alpha_step)));
  return labels;
}

// Only the counts are compared, not which features they are. Any column list as long as the
// feature list is titled "All Features", including two empty lists.
py::str perf_title(const rt::Module& M, py::handle change_col, py::handle numer_feature_lis,
                   py::handle feature_names) {
  size_t n = py::len(change_col);
  if (n == 1) {
    py::object first = py::reinterpret_borrow<py::object>(change_col)[py::int_(0)];
    return rt::format("Model Performance: Perturb on \"{}\"", first);
  }
  // Without a list of numeric features, the model's own feature names are all the features.
  py::handle all = rt::is_none(numer_feature_lis) ? feature_names : numer_feature_lis;
  if (n == py::len(all)) return rt::format("Model Performance: Perturb on {}", "All Features");
  return rt::format("Model Performance: Perturb on {}", "Multi Features");
}

// The regressor test comes first. A model that passes neither test gets the empty label.
std::string score_label_of(const rt::Module& M, py::handle model) {
  if (rt::truthy(M.g("is_regressor")(model))) return "MSE";
  if (rt::truthy(M.g("is_classifier")(model))) return "AUC";
  return "";
}

// Raises UnboundLocalError with the message Python itself gives for a local variable read before
// assignment.
void raise_unbound(const char* name) {
  rt::raise(py::handle(PyExc_UnboundLocalError),
            std::string("local variable '") + name + "' referenced before assignment");
}

// int() truncates, so the integer text is used only when nothing is cut off. 0.05 gives 5.0, then
// int 5 and difference 0, so "5". 0.025 gives 2.5, then int 2 and difference -0.5, so "2.5".
py::str worst_percent_title(py::handle worst_ratio) {
  py::object p = mul(worst_ratio, py::int_(100));
  py::object ip = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyLong_Type))(p);
  py::object percent = rt::eq(sub(ip, p), py::int_(0)) ? py::str(ip) : py::str(p);
  return rt::format("{}%-Worst Sample Performance", percent);
}

// Returns the rows whose column equals value. When none match, raises ValueError listing the
// column's distinct values converted to float and sorted.
py::object select_equal(const rt::Module& M, py::handle table, const char* column, py::handle value,
                        const char* argname, const char* what) {
  py::object t = py::reinterpret_borrow<py::object>(table);
  py::object mask = rt::op_eq(t[py::str(column)], value);
  if (!rt::truthy(mask.attr("any")())) {
    py::list available;
    for (py::handle v : M.g("pd").attr("unique")(t[py::str(column)].attr("values")))
      available.append(M.g("float")(v));
    rt::raise_value_error(std::string(argname) + " " + py::repr(value).cast<std::string>() + " matches no " +
                          what + "; the available " + what + "s are " +
                          py::str(M.g("sorted")(available)).cast<std::string>());
  }
  return t[mask];
}

py::object median_table(const rt::Module& M, py::handle grouped, py::handle order) {
  py::object np = M.g("np");
  py::object pd = M.g("pd");
  py::object g = py::reinterpret_borrow<py::object>(grouped);
  py::object index = g.attr("index");
  // Level 0 of the group index holds the x values and level 1 holds the model names.
  py::object xs = index.attr("get_level_values")(0);
  py::object names = index.attr("get_level_values")(1);
  py::list order_list(py::reinterpret_borrow<py::object>(order));
  const size_t m = order_list.size();

  // Category position of each x value: its rank among the distinct x values (ascending, as the
  // groups are sorted and as seaborn orders a numeric category axis).
  py::dict rank;
  // Ranks follow first appearance in the index, which is ascending only because the groups arrive
  // sorted.
  long next = 0;
  for (py::handle v : pd.attr("unique")(xs.attr("values")))
    rank[v] = py::int_(next++);

  py::list positions;
  py::list name_list;
  const size_t n = py::len(g);
  for (size_t r = 0; r < n; ++r) {
    py::object x = xs[py::int_(r)];
    py::object name = names[py::int_(r)];
    // seaborn splits the box width evenly among the hue levels of `order`: box k of m is centred at
    // width * ((k + 0.5) / m - 0.5) from the category position.
    double offset = 0.0;
    // A name absent from order keeps offset 0 and sits at the category centre. With m = 2, box 0
    // is shifted by -0.25 * width and box 1 by +0.25 * width.
    for (size_t k = 0; k < m; ++k) {
      if (rt::eq(order_list[k], name)) {
        offset = COMPARE_BOX_WIDTH * ((double(k) + 0.5) / double(m) - 0.5);
        break;
      }
    }
    positions.append(py::float_(py::cast<double>(rank[x]) + offset));
    name_list.append(name);
  }

  // Each column is built on its own, so the model names keep their own type (text or not).
  py::dict columns;
  columns["_std"] = np.attr("array")(positions, py::arg("dtype") = np.attr("float64"));
  columns["Model Name"] = pd.attr("Series")(name_list, py::arg("dtype") = "object");
  // The group medians are taken in index order, so row r lines up with positions[r] and
  // name_list[r].
  columns["mse"] = np.attr("asarray")(g.attr("values"), py::arg("dtype") = np.attr("float64"));
  return pd.attr("DataFrame")(columns, py::arg("columns") = py::make_tuple("_std", "Model Name", "mse"));
}

// The order and defaults here fix the Python signature. Each class supplies its own change_col
// default.
std::vector<rt::Param> constructor_params(py::list change_col_default) {
  return {"self",
          "estimator",
          rt::PNone("feature_names"),
          rt::P("round_size", py::int_(10)),
          rt::P("std_step", py::float_(0.01)),
          rt::P("alpha_step", py::float_(0.1)),
          rt::P("change_col", std::move(change_col_default)),
          rt::PNone("numer_feature_lis")};
}

py::object construct(const rt::Module& M, rt::Args& a) {
  py::object self = a.self();
  py::setattr(self, "estimator", a["estimator"]);
  py::setattr(self, "round_size", a["round_size"]);
  py::setattr(self, "change_col", a["change_col"]);
  py::setattr(self, "std_step", a["std_step"]);
  py::object feature_names = a["feature_names"];
  // Only an exact list is turned into a numpy array. Tuples, arrays and list subclasses are stored
  // as given.
  if (rt::type_of(feature_names).is(py::handle(reinterpret_cast<PyObject*>(&PyList_Type))))
    feature_names = M.g("np").attr("array")(feature_names);
  py::setattr(self, "feature_names", feature_names);
  py::setattr(self, "alpha_step", a["alpha_step"]);
  py::setattr(self, "numer_feature_lis", a["numer_feature_lis"]);
  // Returns None, as Python requires of __init__.
  return py::none();
}

}  // namespace stress_probe
