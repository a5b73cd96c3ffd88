// UnivariatePlot: the chart of one selected feature, picked by its type.
#include "charts.hpp"

namespace scout {
using rt::P;
using rt::PNone;

void define_univariate(const rt::Module& M, const ChartSizes& fs) {
  rt::Class c(M, "UnivariatePlot");
  // data and meta_info both default to None and are passed unchanged to store_one_feature_charts.
  c.def("__init__", {"self", PNone("data"), PNone("meta_info")},
        [M](py::object self, py::object data, py::object meta_info) {
          store_one_feature_charts(M, self, data, meta_info);
        });
  c.def("plot", {"self", "selected_feature", P("figsize", fs.dispatch)},
        [](py::object self, py::object selected_feature, py::object figsize) {
          // Only the first element of selected_feature is charted: ['age', 'income'] charts 'age'
          // alone. An empty selection raises on this indexing.
          py::object name = selected_feature[py::int_(0)];
          return one_feature_chart(self, self.attr("meta_info"), name, figsize);
        });
  c.finish();
}

}  // namespace scout
