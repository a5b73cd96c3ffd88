// HeatmapPlot: the correlation matrix of a whole frame.
#include "charts.hpp"

namespace scout {
using rt::P;
using rt::PNone;

// The heat map reads the frame's correlations when it draws: later changes to the frame are seen.
void define_heatmap(const rt::Module& M, const ChartSizes& fs) {
  rt::Class c(M, "HeatmapPlot");
  c.def("__init__", {"self", PNone("data")}, [](py::object self, py::object data) { py::setattr(self, "data", data); });
  c.def("plot", {"self", P("figsize", fs.chart)}, [M](py::object self, py::object figsize) {
    py::object fig = new_figure(M, figsize);
    py::object cmap = red_green_red(M);
    py::object corr = self.attr("data").attr("corr")();
    M.g("sns").attr("heatmap")(corr, py::arg("cmap") = cmap, py::arg("vmin") = -1, py::arg("vmax") = 1,
                               py::arg("linewidths") = 0.5);
    finish_figure(M);
    return fig;
  });
  c.finish();
}

}  // namespace scout
