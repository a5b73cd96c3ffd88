// Category counting for the bar and stacked-bar charts (see charts_counts.hpp).
#include "charts_counts.hpp"

#include "pyglue.hpp"

namespace scout {

namespace {

// The categories' labels (the values as text) and size, with the category "nan" of the `missing`
// rows after the values when there are any.
void add_labels(const rt::Module& M, Categories& c, py::ssize_t missing) {
  py::object np = M.g("np");
  c.has_missing = missing > 0;
  c.labels = c.values.attr("astype")(M.g("str"));
  if (c.has_missing) {
    c.labels = np.attr("append")(c.labels, "nan");
    c.counts = np.attr("append")(c.counts, missing);
  }
  c.size = static_cast<py::ssize_t>(py::len(c.values)) + (c.has_missing ? 1 : 0);
}

}  // namespace

Categories categories(const rt::Module& M, py::object column) {
  Categories c;
  // Large text or number columns: one counting pass with the same categories, counts and codes.
  tx_native::glue::Factorized f;
  if (tx_native::glue::factorize(column, f)) {
    c.values = f.values;
    c.codes = f.codes;
    c.counts = f.counts;
    add_labels(M, c, static_cast<py::ssize_t>(f.missing));
    return c;
  }
  py::object np = M.g("np");
  py::object missing = np.attr("asarray")(M.g("pd").attr("isna")(column), py::arg("dtype") = M.g("bool"));
  py::object present = np.attr("logical_not")(missing);
  py::ssize_t n_missing = np.attr("count_nonzero")(missing).cast<py::ssize_t>();

  py::object kept = n_missing > 0 ? py::object(column[present]) : column;
  py::tuple u = np.attr("unique")(kept, py::arg("return_inverse") = true, py::arg("return_counts") = true);
  c.values = u[0];
  py::object inverse = u[1];
  c.counts = u[2];
  // Every row gets its category number; missing rows get the number after the last value.
  c.codes = np.attr("full")(py::len(column), py::len(c.values), py::arg("dtype") = np.attr("intp"));
  c.codes[present] = inverse;
  add_labels(M, c, n_missing);
  return c;
}

py::str category_text(const Categories& c, py::ssize_t k) {
  if (c.has_missing && k == c.size - 1) return py::str("nan");
  return py::str(c.values[py::int_(k)]);
}

py::object contingency_counts(const rt::Module& M, const Categories& a, const Categories& b) {
  py::object np = M.g("np");
  // One native counting pass over the two code columns.
  if (static_cast<size_t>(py::len(a.codes)) >= tx_native::glue::SMALL) {
    py::object native =
        tx_native::glue::contingency_table(a.codes, b.codes, static_cast<size_t>(a.size), static_cast<size_t>(b.size));
    if (native) return native;
  }
  py::object res = np.attr("zeros")(py::make_tuple(b.size, a.size), py::arg("dtype") = np.attr("int64"));
  // One unbuffered increment per row at (category in B, category in A).
  np.attr("add").attr("at")(res, py::make_tuple(b.codes, a.codes), 1);
  return res;
}

}  // namespace scout
