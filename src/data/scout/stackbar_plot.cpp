// StackbarPlot: the categories of one column as bars, stacked by the categories of the other.
#include "charts.hpp"
#include "charts_counts.hpp"

namespace scout {

// Bars of the categories of column A (feature_name0), each split into segments by the categories
// of column B (feature_name1), counted together.
void define_stackbar(const rt::Module& M, const ChartSizes& fs) {
  auto plot = [M](py::object self, py::object feature_name0, py::object feature_name1, py::object figsize) {
    py::object plt = M.g("plt");
    py::object col1 = column_position(M, self, feature_name0);  // column A: the bars
    py::object col0 = column_position(M, self, feature_name1);  // column B: the stacked segments
    Categories b = categories(M, column_values(self, col0));
    Categories ab = categories(M, column_values(self, col1));
    py::object fig = new_figure(M, figsize);
    py::object res = contingency_counts(M, ab, b);
    py::object positions = M.g("np").attr("arange")(ab.size);
    py::object bottom;
    for (py::ssize_t k = 0; k < b.size; ++k) {
      py::object row = res[py::int_(k)];
      if (k == 0) {
        plt.attr("bar")(positions, row, py::arg("label") = category_text(b, k));
        bottom = row;
      } else {
        plt.attr("bar")(positions, row, py::arg("bottom") = bottom, py::arg("label") = category_text(b, k));
        bottom = bottom + row;
      }
    }
    plt.attr("xticks")(positions, ab.labels);
    plt.attr("legend")(py::arg("title") = feature_name1);
    finish_figure(M, feature_name0, py::str("count"));
    return fig;
  };
  define_two_column_chart(M, "StackbarPlot", fs, plot);
}

}  // namespace scout
