// Exploration charts: the three dispatchers and the concrete chart classes.
#include "scout.hpp"

namespace scout {
using rt::P;
using rt::PNone;

static py::object todo(const char* what) { rt::raise_not_implemented(what); }

void define_charts(const rt::Module& M) {
  py::object fs66 = py::make_tuple(6, 6);
  py::object fs86 = py::make_tuple(8, 6);

  {
    rt::Class c(M, "UnivariatePlot");
    c.def("__init__", {"self", PNone("data"), PNone("meta_info")}, [](rt::Args&) { return todo("UnivariatePlot.__init__"); });
    c.def("plot", {"self", "selected_feature", P("figsize", fs66)}, [](rt::Args&) { return todo("UnivariatePlot.plot"); });
    c.finish();
  }
  {
    rt::Class c(M, "BivariatePlot");
    c.def("__init__", {"self", PNone("data"), PNone("meta_info")}, [](rt::Args&) { return todo("BivariatePlot.__init__"); });
    c.def("plot", {"self", "selected_feature", P("figsize", fs66)}, [](rt::Args&) { return todo("BivariatePlot.plot"); });
    c.finish();
  }
  {
    rt::Class c(M, "MultivariatePlot");
    c.def("__init__", {"self", PNone("data")}, [](rt::Args&) { return todo("MultivariatePlot.__init__"); });
    c.def("plot", {"self", "plot_type", P("figsize", fs66)}, [](rt::Args&) { return todo("MultivariatePlot.plot"); });
    c.finish();
  }
  {
    rt::Class c(M, "CorrelationGraphPlot");
    c.def("__init__", {"self", PNone("data")}, [](rt::Args&) { return todo("CorrelationGraphPlot.__init__"); });
    c.def("plot",
          {"self", P("corr_threshold", py::float_(0.2)), P("figsize", fs66), P("node_sizes", py::int_(1000)),
           P("label_fontsize", py::int_(10)), P("random_state", py::int_(0))},
          [](rt::Args&) { return todo("CorrelationGraphPlot.plot"); });
    c.finish();
  }
  for (const char* name : {"_HisDensityPlot", "BarPlot"}) {
    rt::Class c(M, name);
    std::string n(name);
    c.def("__init__", {"self", PNone("data")}, [n](rt::Args&) { return todo((n + ".__init__").c_str()); });
    c.def("plot", {"self", P("bins", py::int_(10)), PNone("feature_name"), P("figsize", fs86)},
          [n](rt::Args&) { return todo((n + ".plot").c_str()); });
    c.finish();
  }
  for (const char* name : {"StackbarPlot", "BoxVerticalPlot", "BoxHorizontalPlot", "ScatterPlot"}) {
    rt::Class c(M, name);
    std::string n(name);
    c.def("__init__", {"self", PNone("data")}, [n](rt::Args&) { return todo((n + ".__init__").c_str()); });
    c.def("plot", {"self", PNone("feature_name0"), PNone("feature_name1"), P("figsize", fs86)},
          [n](rt::Args&) { return todo((n + ".plot").c_str()); });
    c.finish();
  }
  {
    rt::Class c(M, "HeatmapPlot");
    c.def("__init__", {"self", PNone("data")}, [](rt::Args&) { return todo("HeatmapPlot.__init__"); });
    c.def("plot", {"self", P("figsize", fs86)}, [](rt::Args&) { return todo("HeatmapPlot.plot"); });
    c.finish();
  }
}

}  // namespace scout
