// DataDescriber and HisDensityPlot: per-column description records of a data frame.
#include "scout.hpp"

#include <limits>

#include "describe_steps.hpp"

namespace scout {
using rt::P;
using rt::PNone;

static const char* DATADESCRIBER_DOC =
    "Describe the overview of data\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    data : pandas.DataFrame, default=None\n"
    "        The pandas dataframe of data\n"
    "    ";

static const char* DESCRIBE_DOC =
    "Generating descriptive information for the data \n"
    "\n"
    "        Returns\n"
    "        -------\n"
    "        msg : tuple\n"
    "            The massage for error info and the description result of data\n"
    "        ";

static const char* HISDENSITY_DOC = "Draw the histogram plot with density for each variable";

static const char* HISDENSITY_PLOT_DOC =
    "Returning the data for histogram plot with density \n"
    "\n"
    "        Parameters\n"
    "        ----------\n"
    "        x : numpy.array\n"
    "            The numpy array of all data\n"
    "\n"
    "        Returns\n"
    "        -------\n"
    "        msg : dict\n"
    "            The dictionary for data of histogram plot with density of three different bins\n"
    "        ";

namespace {

using steps::Distinct;
using steps::ValueTables;

py::list pair_list(const py::object& a, const py::object& b) {
  py::list l;
  l.append(a);
  l.append(b);
  return l;
}

py::tuple result_tuple(const py::dict& x) { return py::make_tuple("False", "", x, "describe"); }

// "head", "mid" and "tail" rows of the frame, each row the list of its values in column order.
py::dict preview(const py::object& data) {
  Py_ssize_t n = py::cast<Py_ssize_t>(data.attr("shape")[py::int_(0)]);
  py::object iloc = data.attr("iloc");
  auto rows = [&](py::object start, py::object stop) -> py::object {
    PyObject* s = PySlice_New(start.ptr(), stop.ptr(), nullptr);
    if (!s) throw py::error_already_set();
    return iloc[py::reinterpret_steal<py::object>(s)].attr("values").attr("tolist")();
  };
  // The 20 rows around the middle; a frame of fewer than 20 rows starts at its first row.
  Py_ssize_t half = n / 2;
  Py_ssize_t mid_start = half - 10 < 0 ? 0 : half - 10;
  py::dict p;
  p["head"] = rows(py::int_(0), py::int_(20));
  p["mid"] = rows(py::int_(mid_start), py::int_(half + 10));
  p["tail"] = rows(py::int_(-20), py::none());
  return p;
}

// Column i of the frame, by position (repeated labels are no obstacle).
py::object column(const py::object& data, Py_ssize_t i) {
  PyObject* all = PySlice_New(nullptr, nullptr, nullptr);
  if (!all) throw py::error_already_set();
  return data.attr("iloc")[py::make_tuple(py::reinterpret_steal<py::object>(all), i)];
}

// A column is numeric when the numpy array of its values has a number type.
bool is_numeric(const rt::Module& M, const py::object& fea) {
  py::object np = M.g("np");
  py::object arr = np.attr("array")(fea.attr("tolist")());
  return rt::truthy(np.attr("issubdtype")(arr.attr("dtype"), np.attr("number")));
}

py::int_ isna_count(const py::object& fea) { return py::int_(fea.attr("isna")().attr("sum")()); }

// The histogram summary of a cleaned numeric column, through a new HisDensityPlot.
py::object histogram_of(const rt::Module& M, const py::object& clean, bool jupyter, Py_ssize_t unique_num) {
  py::object his = M.g("HisDensityPlot")();
  return his.attr("plot")(clean, **rt::kw({{"jupyter", py::bool_(jupyter)}, {"unique_num", py::int_(unique_num)}}));
}

// The numeric working values of a column: its missing entries (pandas' missing values and +-inf),
// the cleaned column and the statistics of the cleaned column.
struct NumericColumn {
  long missing = 0;
  py::object clean;
  py::object min_, max_, std_, median_, mean_;
  py::list quantile_;
};

NumericColumn numeric_column(const rt::Module& M, const py::object& fea) {
  py::object np = M.g("np");
  NumericColumn c;
  py::object mask = steps::missing_mask(M, fea);
  c.missing = py::cast<long>(py::int_(mask.attr("sum")()));
  c.clean = steps::cleaned(fea, mask, c.missing);
  if (py::len(c.clean) == 0) {
    // No value present: every statistic is undefined.
    py::object nan = np.attr("float64")(std::numeric_limits<double>::quiet_NaN());
    c.min_ = c.max_ = c.std_ = c.median_ = c.mean_ = nan;
    for (int k = 0; k < 3; ++k) c.quantile_.append(np.attr("float64")(std::numeric_limits<double>::quiet_NaN()));
    return c;
  }
  c.min_ = np.attr("min")(c.clean);
  c.max_ = np.attr("max")(c.clean);
  c.mean_ = np.attr("mean")(c.clean);
  c.std_ = np.attr("std")(c.clean);
  c.median_ = np.attr("median")(c.clean);
  for (double q : {0.25, 0.5, 0.75}) c.quantile_.append(np.attr("quantile")(c.clean, py::float_(q)));
  return c;
}

// "numerical" of a numeric column: counts and distinct values of the whole column, statistics and
// plain histogram summary of the cleaned one.
void fill_numerical(const rt::Module& M, py::dict& num, const py::object& fea, const NumericColumn& c,
                    const py::object& unique) {
  num["count"] = py::int_(py::len(fea));
  num["unique"] = py::int_(py::len(unique));
  num["missing"] = py::int_(c.missing);
  num["min"] = c.min_;
  num["max"] = c.max_;
  num["std"] = c.std_;
  num["median"] = c.median_;
  num["mean"] = c.mean_;
  num["quantile"] = c.quantile_;
  num["histogram"] = histogram_of(M, c.clean, false, steps::length(unique));
}

// "categorical" of a column described by value.
void fill_categorical(py::dict& cat, const py::object& fea, const Distinct& d, const ValueTables& t) {
  cat["count"] = py::int_(py::len(fea));
  cat["missing"] = d.missing_pos ? d.missing_num : py::object(isna_count(fea));
  cat["unique"] = py::int_(py::len(d.unique));
  cat["top5"] = pair_list(t.top5, t.top5_count);
  cat["bar_plot"] = t.bar.attr("tolist")();
}

py::object np_unique(const rt::Module& M, const py::object& fea, py::object& count) {
  py::object res = M.g("np").attr("unique")(fea, **rt::kw({{"return_counts", py::bool_(true)}}));
  count = res[py::int_(1)];
  return res[py::int_(0)];
}

template <typename F>
void for_each_column(const py::object& data, F&& body) {
  Py_ssize_t i = 0;
  for (py::handle label : data.attr("columns")) {
    body(i, py::reinterpret_borrow<py::object>(label));
    ++i;
  }
}

py::object describe(const rt::Module& M, const py::object& self) {
  py::object data = self.attr("data");
  py::dict x;
  x["preview"] = preview(data);
  py::dict features;
  x["features"] = features;
  for_each_column(data, [&](Py_ssize_t i, const py::object& feature_name) {
    py::object fea = column(data, i);
    py::dict row, cat, num;
    row["signal"] = "normal";
    row["categorical"] = cat;
    row["numerical"] = num;
    row["id"] = py::int_(i);
    row["type"] = M.g("auto_type_classification")(fea);
    if (is_numeric(M, fea)) {
      NumericColumn c = numeric_column(M, fea);
      py::object count;
      py::object unique = np_unique(M, fea, count);  // missing values among them, as numpy reports
      ValueTables t = steps::value_tables(M, unique, count);
      fill_numerical(M, num, fea, c, unique);
      cat["count"] = py::int_(py::len(c.clean));
      cat["missing"] = py::int_(c.missing);
      cat["unique"] = py::int_(py::len(unique));
      cat["top5"] = pair_list(t.top5, t.top5_count);
      cat["bar_plot"] = t.bar.attr("tolist")();
    } else {
      Distinct d = steps::distinct_by_value(M, fea);
      ValueTables t = steps::value_tables(M, d.unique, d.count);
      fill_categorical(cat, fea, d, t);
      num["count"] = py::int_(py::len(fea));
      num["unique"] = py::int_(py::len(d.unique));
      num["missing"] = isna_count(fea);
      for (const char* key : {"min", "max", "std", "median", "mean", "quantile"}) num[key] = py::list();
      num["histogram"] = steps::empty_summary_plain();
      num["box_plot"] = py::list();
    }
    features[feature_name] = row;
  });
  return result_tuple(x);
}

py::object describe_onetype(const rt::Module& M, const py::object& self, const py::object& meta_info) {
  py::object data = self.attr("data");
  py::dict x;
  x["preview"] = preview(data);
  py::dict features;
  x["features"] = features;
  for_each_column(data, [&](Py_ssize_t i, const py::object& feature_name) {
    py::object fea = column(data, i);
    auto type_of_column = [&]() -> py::object { return meta_info[feature_name]["type"]; };
    py::dict row, cat, num;
    row["signal"] = "normal";
    row["categorical"] = cat;
    row["numerical"] = num;
    row["id"] = py::int_(i);
    row["type"] = type_of_column();
    if (rt::eq(type_of_column(), py::str("categorical"))) {
      Distinct d = steps::distinct_by_value(M, fea);
      ValueTables t = steps::value_tables(M, d.unique, d.count);
      fill_categorical(cat, fea, d, t);
    } else if (rt::eq(type_of_column(), py::str("numerical"))) {
      NumericColumn c = numeric_column(M, fea);
      py::object count;
      py::object unique = np_unique(M, fea, count);
      fill_numerical(M, num, fea, c, unique);
    }
    features[feature_name] = row;
  });
  return result_tuple(x);
}

py::object scout_describe(const rt::Module& M, const py::object& self) {
  py::object data = self.attr("data");
  py::dict x;
  py::dict features;
  x["features"] = features;
  for_each_column(data, [&](Py_ssize_t i, const py::object& feature_name) {
    py::object fea = column(data, i);
    py::dict row, cat, num;
    row["categorical"] = cat;
    row["numerical"] = num;
    row["id"] = py::int_(i);
    if (!is_numeric(M, fea)) {
      Distinct d = steps::distinct_by_value(M, fea);
      ValueTables t = steps::value_tables(M, d.unique, d.count);
      cat["type"] = "categorical";
      cat["bar_plot"] = t.bar.attr("tolist")();
      num["type"] = "numerical";
      num["histogram"] = steps::empty_summary_plain();
      num["box_plot"] = py::list();
    } else {
      py::object mask = steps::missing_mask(M, fea);
      long missing = py::cast<long>(py::int_(mask.attr("sum")()));
      py::object clean = steps::cleaned(fea, mask, missing);
      py::object count;
      py::object unique = np_unique(M, clean, count);
      ValueTables t = steps::value_tables(M, unique, count);
      num["type"] = "numerical";
      num["histogram"] = histogram_of(M, clean, true, steps::length(unique));
      cat["type"] = "categorical";
      cat["bar_plot"] = t.bar.attr("tolist")();
    }
    features[feature_name] = row;
  });
  return result_tuple(x);
}

}  // namespace

void define_description(const rt::Module& M) {
  rt::Class dd(M, "DataDescriber", DATADESCRIBER_DOC);
  dd.def("__init__", {"self", "data"}, [](rt::Args& a) {
    py::setattr(a.self(), "data", a["data"]);
    return py::none();
  });
  dd.def("describe_onetype", {"self", "meta_info"},
         [M](rt::Args& a) { return describe_onetype(M, a.self(), a["meta_info"]); },
         DESCRIBE_DOC);
  dd.def("describe", {"self"},
         [M](rt::Args& a) { return describe(M, a.self()); }, DESCRIBE_DOC);
  dd.def("scout_describe", {"self"},
         [M](rt::Args& a) { return scout_describe(M, a.self()); },
         DESCRIBE_DOC);
  dd.finish();

  rt::Class hd(M, "HisDensityPlot", HISDENSITY_DOC);
  hd.def("__init__", {"self"}, [](rt::Args&) { return py::none(); });
  hd.def("plot", {"self", "x", "jupyter", "unique_num"},
         [M](rt::Args& a) -> py::object {
           // jupyter == False selects the plain form (three histograms), anything else the
           // notebook form (one histogram, density sampled at 100 points).
           if (rt::truthy(rt::op_eq(a["jupyter"], py::bool_(false))))
             return steps::summary_plain(M, a["x"], a["unique_num"]);
           return steps::summary_notebook(M, a["x"], a["unique_num"]);
         }, HISDENSITY_PLOT_DOC);
  hd.finish();
}

}  // namespace scout
