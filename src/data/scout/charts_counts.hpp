// Category counting for the bar and stacked-bar charts.
//
// A column's categories are its distinct values in numpy's ascending order, followed by one category
// "nan" when the column holds missing values (None, NaN, NaT, pd.NA). Missing values always form
// exactly one category: numpy's unique would refuse text mixed with NaN, and on object arrays it
// would count every NaN as a value of its own. A text "nan" is a value like any other; the charts
// give every category a bar position of its own (the labels alone would put the text "nan" and
// the missing values on one bar).
#pragma once
#include "rt.hpp"

namespace scout {
namespace py = pybind11;

struct Categories {
  py::object values;  // numpy unique of the non-missing entries, ascending
  py::object labels;  // text of each category (values as str), "nan" last when has_missing
  py::object counts;  // number of rows in each category (int array, same length as labels)
  py::object codes;   // category number of each row (intp array, one entry per row)
  bool has_missing = false;
  py::ssize_t size = 0;  // number of categories, the missing one included
};

// Categories of a one-dimensional column. Raises what numpy unique raises for values that cannot
// be ordered against each other (for example numbers mixed with text).
Categories categories(const rt::Module& M, py::object column);

// The text of category k as a legend shows it: str() of the value, "nan" for the missing category.
py::str category_text(const Categories& c, py::ssize_t k);

// Contingency counts of the stacked bar chart: a two-dimensional int64 array with one row per
// category of `b` and one column per category of `a`; entry [k, m] is the number of rows whose
// value in column B is in category k and whose value in column A is in category m.
// Inputs: the category numbers of each row (same length) and the two category counts.
py::object contingency_counts(const rt::Module& M, const Categories& a, const Categories& b);

}  // namespace scout
