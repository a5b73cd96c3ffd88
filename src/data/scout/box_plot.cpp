// BoxVerticalPlot and BoxHorizontalPlot: seaborn box plots of a pair of columns, one definition
// for the two orientations.
#include "charts.hpp"

namespace scout {

// One lambda serves both orientations. The x axis always takes `feature_name0` and the y axis
// `feature_name1`; `horizontal` only adds orient="h".
void define_box(const rt::Module& M, const ChartSizes& fs, const char* name, bool horizontal) {
  auto plot = [M, horizontal](py::object self, py::object feature_name0, py::object feature_name1, py::object figsize) {
    py::object c0 = column_position(M, self, feature_name0);
    py::object c1 = column_position(M, self, feature_name1);
    // The two columns are taken over every row and given the features' names, so seaborn can find
    // them by those names in `frame`.
    py::object frame = M.g("pd").attr("DataFrame")(self.attr("data")[py::make_tuple(all_rows(), rt::list({c0, c1}))],
                                                   py::arg("columns") = rt::list({feature_name0, feature_name1}));
    py::object fig = new_figure(M, figsize);
    py::dict kwargs = rt::kw({{"x", feature_name0}, {"y", feature_name1}, {"data", frame}});
    if (horizontal) kwargs["orient"] = "h";
    M.g("sns").attr("boxplot")(**kwargs);
    finish_figure(M, feature_name0, feature_name1);
    return fig;
  };
  define_two_column_chart(M, name, fs, plot);
}

}  // namespace scout
