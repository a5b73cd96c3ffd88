// ScatterPlot: the values of one column against those of another.
#include "charts.hpp"

namespace scout {

// The plot lambda looks up both column positions before making the figure, so a failed lookup
// leaves no figure behind. The first named column is drawn on the x axis, the second on the y
// axis, and both names go to finish_figure.
void define_scatter(const rt::Module& M, const ChartSizes& fs) {
  auto plot = [M](py::object self, py::object feature_name0, py::object feature_name1, py::object figsize) {
    py::object c0 = column_position(M, self, feature_name0);
    py::object c1 = column_position(M, self, feature_name1);
    py::object fig = new_figure(M, figsize);
    M.g("plt").attr("scatter")(column_values(self, c0), column_values(self, c1));
    finish_figure(M, feature_name0, feature_name1);
    return fig;
  };
  define_two_column_chart(M, "ScatterPlot", fs, plot);
}

}  // namespace scout
