// CorrelationGraphPlot: the features on a circle, joined where their correlation passes a
// threshold.
#include "charts.hpp"

namespace scout {
using rt::P;
using rt::PNone;

namespace {

// The graph of the features (every one a node) with an edge, carrying the correlation, between
// each pair whose absolute correlation is above the threshold. NaN never passes: the comparison is
// false.
py::object threshold_graph(const rt::Module& M, py::handle corrmat, py::handle feature_names, py::ssize_t n,
                           py::handle threshold) {
  py::object np = M.g("np");
  py::object G = M.g("nx").attr("Graph")();
  for (py::ssize_t idx = 0; idx < n; ++idx) G.attr("add_node")(feature_names[py::int_(idx)]);
  for (py::ssize_t i1 = 0; i1 < n; ++i1) {
    for (py::ssize_t i2 = i1 + 1; i2 < n; ++i2) {
      py::object value = corrmat[py::make_tuple(i1, i2)];
      if (greater(np.attr("abs")(value), threshold))
        G.attr("add_edge")(feature_names[py::int_(i1)], feature_names[py::int_(i2)], py::arg("corr") = value);
    }
  }
  return G;
}

// The nodes on a circle, the edges coloured by their correlation, the labels. Returns the colour
// map of the edges.
py::object draw_graph(const rt::Module& M, py::handle G, py::handle feature_names, py::handle node_sizes,
                      py::handle label_fontsize) {
  py::object nx = M.g("nx");
  M.g("plt").attr("gca")().attr("set_axis_off")();
  py::object pos = nx.attr("circular_layout")(G, py::arg("scale") = 1);
  py::object cmap = red_green_red(M);
  nx.attr("draw_networkx_nodes")(G, pos, py::arg("node_size") = node_sizes, py::arg("node_color") = "grey",
                                 py::arg("alpha") = 0.3);
  py::list colours;
  for (py::handle edge : py::list(G.attr("edges"))) {
    py::object u = edge[py::int_(0)], v = edge[py::int_(1)];
    colours.append(G[u][v]["corr"]);
  }
  nx.attr("draw_networkx_edges")(G, pos, py::arg("node_size") = node_sizes, py::arg("width") = 5,
                                 py::arg("edge_cmap") = cmap, py::arg("edge_vmin") = -1, py::arg("edge_vmax") = 1,
                                 py::arg("edge_color") = colours);
  py::dict labels;
  for (py::handle name : feature_names) labels[name] = name;
  nx.attr("draw_networkx_labels")(G, pos, py::arg("font_size") = label_fontsize,
                                  py::arg("verticalalignment") = "center_baseline", py::arg("labels") = labels);
  return cmap;
}

// The colour bar's source: two invisible markers carrying -1 and 1, on an overlay of this chart's
// own figure (never some other open figure).
void draw_colour_bar(py::handle fig, py::handle cmap) {
  py::object ax = fig.attr("add_subplot")(1, 1, 1);
  py::list zeros = rt::list({0, 0});
  py::object sc =
      ax.attr("scatter")(zeros, py::list(zeros), py::arg("c") = rt::list({-1, 1}), py::arg("s") = 0.0,
                         py::arg("vmin") = -1, py::arg("vmax") = 1, py::arg("cmap") = cmap, py::arg("alpha") = 1.0);
  py::object cax = fig.attr("add_axes")(rt::list({0.9, 0.15, 0.03, 0.7}));
  py::object cbar = fig.attr("colorbar")(sc, py::arg("fraction") = 0.045, py::arg("cax") = cax);
  cbar.attr("outline").attr("set_visible")(false);
  ax.attr("set_axis_off")();
}

}  // namespace

void define_correlation_graph(const rt::Module& M, const ChartSizes& fs) {
  rt::Class c(M, "CorrelationGraphPlot");
  // The correlations are taken once, here: later changes to the frame are not seen.
  c.def("__init__", {"self", PNone("data")}, [](py::object self, py::object data) {
    py::setattr(self, "data", data);
    py::object corr = data.attr("corr")();
    py::setattr(self, "corr", corr.attr("values"));
    py::setattr(self, "feature_names", corr.attr("columns"));
  });
  c.def("plot",
        {"self", P("corr_threshold", py::float_(0.2)), P("figsize", fs.dispatch), P("node_sizes", py::int_(1000)),
         P("label_fontsize", py::int_(10)), P("random_state", py::int_(0))},
        [M](py::object self, py::object corr_threshold, py::object figsize, py::object node_sizes,
            py::object label_fontsize, py::object random_state) {
          py::object corrmat = self.attr("corr");
          py::object feature_names = self.attr("feature_names");
          py::ssize_t n = corrmat.attr("shape")[py::int_(1)].cast<py::ssize_t>();
          // Both generators are reseeded, so that the layout and the colours repeat from call to call.
          M.g("random").attr("seed")(random_state);
          M.g("np").attr("random").attr("seed")(random_state);

          py::object fig = new_figure(M, figsize);
          PyObject* title = PyNumber_Remainder(py::str("Correlation Cut-off at %0.2f").ptr(), corr_threshold.ptr());
          if (!title) throw py::error_already_set();
          M.g("plt").attr("title")(py::reinterpret_steal<py::object>(title), py::arg("fontsize") = 15);

          py::object G = threshold_graph(M, corrmat, feature_names, n, corr_threshold);
          py::object cmap = draw_graph(M, G, feature_names, node_sizes, label_fontsize);
          draw_colour_bar(fig, cmap);
          M.g("plt").attr("show")();
          return fig;
        });
  c.finish();
}

}  // namespace scout
