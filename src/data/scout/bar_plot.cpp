// BarPlot: one bar per category of one column.
#include "charts.hpp"
#include "charts_counts.hpp"

namespace scout {

// `categories` gives the size, counts and labels. Bars stand at 0 to size-1, and the ticks at
// those same positions take the labels, so labels[i] sits under counts[i].
void define_bar(const rt::Module& M, const ChartSizes& fs) {
  auto plot = [M](py::object self, py::object bins, py::object feature_name, py::object figsize) {
    py::object plt = M.g("plt");
    py::object col = column_position(M, self, feature_name);
    Categories cats = categories(M, column_values(self, col));
    py::object fig = new_figure(M, figsize);
    py::object positions = M.g("np").attr("arange")(cats.size);
    plt.attr("bar")(positions, cats.counts);
    plt.attr("xticks")(positions, cats.labels);
    finish_figure(M, feature_name);
    return fig;
  };
  define_one_column_chart(M, "BarPlot", fs, plot);
}

}  // namespace scout
