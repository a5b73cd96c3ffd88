// BivariatePlot: the chart of two selected features, picked by the pair of their types.
#include "charts.hpp"

namespace scout {
using rt::P;
using rt::PNone;

namespace {

// The chart attribute of a pair of feature types, or null for a pair no chart draws.
const char* two_feature_chart(py::handle type0, py::handle type1) {
  py::str categorical("categorical"), numerical("numerical");
  if (rt::eq(type0, categorical) && rt::eq(type1, categorical)) return "stack";
  if (rt::eq(type0, categorical) && rt::eq(type1, numerical)) return "bvp";
  if (rt::eq(type0, numerical) && rt::eq(type1, categorical)) return "bhp";
  if (rt::eq(type0, numerical) && rt::eq(type1, numerical)) return "sca";
  return nullptr;
}

}  // namespace

void define_bivariate(const rt::Module& M, const ChartSizes& fs) {
  rt::Class c(M, "BivariatePlot");
  c.def("__init__", {"self", PNone("data"), PNone("meta_info")},
        [M](py::object self, py::object data, py::object meta_info) {
          store_one_feature_charts(M, self, data, meta_info);
          py::setattr(self, "stack", M.g("StackbarPlot")(data));
          py::setattr(self, "bvp", M.g("BoxVerticalPlot")(data));
          py::setattr(self, "bhp", M.g("BoxHorizontalPlot")(data));
          py::setattr(self, "sca", M.g("ScatterPlot")(data));
        });
  c.def("plot", {"self", "selected_feature", P("figsize", fs.dispatch)},
        [](py::object self, py::object selected_feature, py::object figsize) -> py::object {
          py::object name0 = selected_feature[py::int_(0)];
          py::object name1 = selected_feature[py::int_(1)];
          py::object meta = self.attr("meta_info");
          if (rt::eq(name0, name1)) {
            // One feature twice: its one-feature chart is drawn, and nothing is returned.
            one_feature_chart(self, meta, name0, figsize);
            return py::none();
          }
          py::object type0 = type_of_feature(meta, name0);
          py::object type1 = type_of_feature(meta, name1);
          const char* chart = two_feature_chart(type0, type1);
          if (!chart) return py::none();
          return self.attr(chart).attr("plot")(py::arg("feature_name0") = name0, py::arg("feature_name1") = name1,
                                               py::arg("figsize") = figsize);
        });
  c.finish();
}

}  // namespace scout
