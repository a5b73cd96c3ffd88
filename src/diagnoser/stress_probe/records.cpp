// Labels, titles and tables of the records of Robustness and RobustnessComp.
#include "stress_probe.hpp"

namespace stress_probe {

namespace {

// np.round(value, 8): the labels of the noise levels and of the worst-sample ratios.
py::object round8(const rt::Module& M, py::handle value) { return M.g("np").attr("round")(value, 8); }

// "{}%-Worst Sample Performance" with the ratio in percent, written as an integer when it is one.
py::str worst_percent_title(py::handle worst_ratio) {
  py::object p = mul(worst_ratio, py::int_(100));
  py::object ip = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyLong_Type))(p);
  py::object percent = rt::eq(sub(ip, p), py::int_(0)) ? py::str(ip) : py::str(p);
  return rt::format("{}%-Worst Sample Performance", percent);
}

// "Worst Sample Performance" along the ratios, "{}%-Worst Sample Performance" along the levels;
// no title for another axis.
py::object worst_title(WorstAxis axis, py::handle worst_ratio) {
  if (axis == WorstAxis::ratio) return py::str("Worst Sample Performance");
  if (axis == WorstAxis::level) return worst_percent_title(worst_ratio);
  raise_unbound("title");
}

// Rows of `table` whose column equals `value` (exact); a clear ValueError naming the values the
// column holds when none does.
py::object select_equal(const rt::Module& M, py::handle table, const char* column, py::handle value,
                        const char* argname, const char* what) {
  py::object t = py::reinterpret_borrow<py::object>(table);
  py::object mask = rt::op_eq(t[py::str(column)], value);
  if (!rt::truthy(mask.attr("any")())) {
    py::list available;
    for (py::handle v : M.g("pd").attr("unique")(t[py::str(column)].attr("values"))) available.append(M.g("float")(v));
    rt::raise_value_error(std::string(argname) + " " + py::repr(value).cast<std::string>() + " matches no " + what +
                          "; the available " + what + "s are " + py::str(M.g("sorted")(available)).cast<std::string>());
  }
  return t[mask];
}

}  // namespace

py::object level_label(const rt::Module& M, py::handle std_step, int i) {
  return round8(M, mul(std_step, py::int_(i)));
}

py::list ratio_labels(const rt::Module& M, py::handle alpha_step) {
  py::list labels;
  for (int k = 1; k <= N_RATIOS; ++k) labels.append(round8(M, mul(py::int_(k), alpha_step)));
  return labels;
}

std::string score_label_of(const rt::Module& M, py::handle model) {
  if (rt::truthy(M.g("is_regressor")(model))) return "MSE";
  if (rt::truthy(M.g("is_classifier")(model))) return "AUC";
  return "";
}

void raise_unbound(const char* name) {
  rt::raise(py::handle(PyExc_UnboundLocalError),
            std::string("local variable '") + name + "' referenced before assignment");
}

py::dict record(const char* key, const char* purpose, std::initializer_list<rt::KwItem> entries) {
  py::dict out = rt::kw({{"key", key}, {"purpose", purpose}});
  for (const rt::KwItem& e : entries) out[e.first] = e.second.object();
  return out;
}

py::dict copy_scores(py::handle res) {
  py::object loc = res.attr("loc");
  py::object all = py::slice(py::none(), py::none(), py::none());
  py::dict out;
  out["std"] = loc[py::make_tuple(all, "std")].attr("values");
  out["mse"] = loc[py::make_tuple(all, "mse")].attr("values");
  return out;
}

py::str perf_title(const rt::Module& M, py::handle change_col, py::handle numer_feature_lis, py::handle feature_names) {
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

py::object median_table(const rt::Module& M, py::handle grouped, py::handle order) {
  py::object np = M.g("np");
  py::object pd = M.g("pd");
  py::object g = py::reinterpret_borrow<py::object>(grouped);
  py::object index = g.attr("index");
  py::object xs = index.attr("get_level_values")(0);
  py::object names = index.attr("get_level_values")(1);
  py::list order_list(py::reinterpret_borrow<py::object>(order));
  const size_t m = order_list.size();

  // Category position of each x value: its rank among the distinct x values (ascending, as the
  // groups are sorted and as seaborn orders a numeric category axis).
  py::dict rank;
  long next = 0;
  for (py::handle v : pd.attr("unique")(xs.attr("values"))) rank[v] = py::int_(next++);

  py::list positions;
  py::list name_list;
  const size_t n = py::len(g);
  for (size_t r = 0; r < n; ++r) {
    py::object x = xs[py::int_(r)];
    py::object name = names[py::int_(r)];
    // seaborn splits the box width evenly among the hue levels of `order`: box k of m is centred at
    // width * ((k + 0.5) / m - 0.5) from the category position.
    double offset = 0.0;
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
  columns["mse"] = np.attr("asarray")(g.attr("values"), py::arg("dtype") = np.attr("float64"));
  return pd.attr("DataFrame")(columns, py::arg("columns") = py::make_tuple("_std", "Model Name", "mse"));
}

void add_worst_rows(const rt::Module& M, py::list& rows, py::handle self, py::handle name) {
  for (int i = 0; i < N_LEVELS; ++i) {
    // res_index is read first, so that before fit the error names it
    py::object res_index = self.attr("res_index");
    py::object level = level_label(M, self.attr("std_step"), i);
    py::object by_level = self.attr("std_resi_dict");
    if (name) by_level = by_level[name];
    py::object scores = by_level[level];
    const size_t n = py::len(res_index);
    for (size_t j = 0; j < n; ++j) {
      py::list row;
      if (name) row.append(name);
      row.append(res_index[py::int_(j)]);
      row.append(scores[py::int_(j)]);
      row.append(level);
      rows.append(row);
    }
  }
}

WorstAxis worst_axis(py::handle xaxis) {
  if (rt::eq(xaxis, py::str("worst_ratio"))) return WorstAxis::ratio;
  if (rt::eq(xaxis, py::str("noise_level"))) return WorstAxis::level;
  return WorstAxis::other;
}

WorstRows worst_rows_shown(const rt::Module& M, py::handle table, WorstAxis axis, py::handle std_,
                           py::handle worst_ratio) {
  if (axis == WorstAxis::ratio) return {select_equal(M, table, "noise_level", std_, "std_", "noise level"), "Alpha"};
  return {select_equal(M, table, "Alpha", worst_ratio, "worst_ratio", "worst-sample ratio"), "noise_level"};
}

py::dict worst_record(const char* purpose, py::handle xaxis, py::handle std_, py::handle worst_ratio,
                      const std::string& label, WorstAxis axis, std::initializer_list<rt::KwItem> rest) {
  py::dict params;
  params["plot_type"] = xaxis;
  params["std_"] = std_;
  params["worst_ratio"] = worst_ratio;
  py::dict out = record("robustness_perf_worst", purpose,
                        {{"params", params}, {"y_label", label}, {"title", worst_title(axis, worst_ratio)}});
  for (const rt::KwItem& e : rest) out[e.first] = e.second.object();
  return out;
}

}  // namespace stress_probe
