// Exploration charts: the three dispatchers and the concrete chart classes.
#include "charts_counts.hpp"
#include "scout.hpp"

namespace scout {
using rt::P;
using rt::PNone;

namespace {

py::slice all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// Position of the first column whose label equals `name`: np.where(self.columns == name)[0][0].
// A name that matches no label raises IndexError.
py::object column_position(const rt::Module& M, py::handle self, py::handle name) {
  py::object hits = M.g("np").attr("where")(rt::op_eq(self.attr("columns"), name));
  return hits[py::int_(0)][py::int_(0)];
}

// Every row of the stored column at `pos`: self.data[:, pos].
py::object column_values(py::handle self, py::handle pos) {
  return self.attr("data")[py::make_tuple(all_rows(), pos)];
}

// The constructor shared by the six column charts: the frame's values and its column labels.
py::object column_chart_init(const rt::Module& M, rt::Args& a) {
  py::object self = a.self();
  py::object data = a["data"];
  py::setattr(self, "data", data.attr("values"));
  py::setattr(self, "columns", M.g("np").attr("array")(py::list(data.attr("columns"))));
  return py::none();
}

py::object new_figure(const rt::Module& M, py::handle figsize) {
  return M.g("plt").attr("figure")(py::arg("figsize") = figsize);
}

void finish_figure(const rt::Module& M) {
  py::object plt = M.g("plt");
  plt.attr("tight_layout")();
  plt.attr("show")();
}

// The green-white-orange map that both correlation charts apply over -1..1.
py::object red_green_red(const rt::Module& M) {
  py::list colours;
  colours.append("green");
  colours.append("white");
  colours.append("orange");
  return M.g("LinearSegmentedColormap").attr("from_list")("RedGreenRed", colours);
}

// The values of a column with every missing entry given as its text (missing entries kept), for
// the ordinal encoder, which refuses columns that mix numbers and text.
py::object as_text(const rt::Module& M, py::object values) {
  py::object np = M.g("np");
  py::object flat = np.attr("asarray")(values, py::arg("dtype") = M.g("object")).attr("ravel")();
  py::object missing = np.attr("asarray")(M.g("pd").attr("isna")(flat), py::arg("dtype") = M.g("bool"));
  py::object out = flat.attr("copy")();
  py::ssize_t n = py::len(flat);
  for (py::ssize_t i = 0; i < n; ++i) {
    py::int_ k(i);
    if (!rt::truthy(missing[k])) out[k] = py::str(flat[k]);
  }
  return out.attr("reshape")(-1, 1);
}

// Column i of the multivariate frame as numbers: a cast to float where the values allow it,
// ordinal codes of the distinct values otherwise.
void make_numeric(const rt::Module& M, py::object frame, py::ssize_t i) {
  py::object np = M.g("np");
  py::object column = frame.attr("iloc")[py::make_tuple(all_rows(), i)];
  try {
    frame.attr("isetitem")(i, column.attr("astype")(np.attr("float64")).attr("to_numpy")());
    return;
  } catch (py::error_already_set&) {
    // Not castable to numbers: encode it below.
  }
  py::object values = column.attr("to_numpy")().attr("reshape")(-1, 1);
  // Every kind of missing value (None, NaT, pd.NA) becomes NaN, which the encoder leaves missing;
  // None would otherwise be encoded as one more category and enter the correlations.
  if (rt::eq(values.attr("dtype").attr("kind"), py::str("O"))) {
    py::object missing = np.attr("asarray")(M.g("pd").attr("isna")(values), py::arg("dtype") = M.g("bool"));
    if (rt::truthy(missing.attr("any")())) {
      values = values.attr("copy")();
      values[missing] = np.attr("nan");
    }
  }
  py::object mm = M.g("OrdinalEncoder")();
  py::object codes;
  try {
    codes = mm.attr("fit_transform")(values);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    // Numbers mixed with text cannot be ordered as they are: order them by their text.
    mm = M.g("OrdinalEncoder")();
    codes = mm.attr("fit_transform")(as_text(M, values));
  }
  frame.attr("isetitem")(i, codes[py::make_tuple(all_rows(), 0)]);
}

// bool(a > b); false for NaN.
bool greater(py::handle a, py::handle b) {
  PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_GT);
  if (!r) throw py::error_already_set();
  return rt::truthy(py::reinterpret_steal<py::object>(r));
}

py::object type_of_feature(py::handle meta_info, py::handle name) {
  return meta_info[name]["type"];
}

}  // namespace

void define_charts(const rt::Module& M) {
  py::object fs66 = py::make_tuple(6, 6);
  py::object fs86 = py::make_tuple(8, 6);

  // ------------------------------------------------------------------------------------------
  // Dispatchers
  {
    rt::Class c(M, "UnivariatePlot");
    c.def("__init__", {"self", PNone("data"), PNone("meta_info")}, [M](rt::Args& a) {
      py::object self = a.self();
      py::object data = a["data"];
      py::setattr(self, "data", data);
      py::setattr(self, "meta_info", a["meta_info"]);
      py::setattr(self, "hisden", M.g("_HisDensityPlot")(data));
      py::setattr(self, "bar", M.g("BarPlot")(data));
      return py::none();
    });
    c.def("plot", {"self", "selected_feature", P("figsize", fs66)}, [](rt::Args& a) -> py::object {
      py::object self = a.self();
      py::object figsize = a["figsize"];
      py::object name = a["selected_feature"][py::int_(0)];
      py::object meta = self.attr("meta_info");
      if (rt::eq(type_of_feature(meta, name), py::str("numerical")))
        return self.attr("hisden").attr("plot")(py::arg("feature_name") = name, py::arg("bins") = 20,
                                                py::arg("figsize") = figsize);
      if (rt::eq(type_of_feature(meta, name), py::str("categorical")))
        return self.attr("bar").attr("plot")(py::arg("feature_name") = name, py::arg("figsize") = figsize);
      return py::none();
    });
    c.finish();
  }
  {
    rt::Class c(M, "BivariatePlot");
    c.def("__init__", {"self", PNone("data"), PNone("meta_info")}, [M](rt::Args& a) {
      py::object self = a.self();
      py::object data = a["data"];
      py::setattr(self, "data", data);
      py::setattr(self, "meta_info", a["meta_info"]);
      py::setattr(self, "hisden", M.g("_HisDensityPlot")(data));
      py::setattr(self, "bar", M.g("BarPlot")(data));
      py::setattr(self, "stack", M.g("StackbarPlot")(data));
      py::setattr(self, "bvp", M.g("BoxVerticalPlot")(data));
      py::setattr(self, "bhp", M.g("BoxHorizontalPlot")(data));
      py::setattr(self, "sca", M.g("ScatterPlot")(data));
      return py::none();
    });
    c.def("plot", {"self", "selected_feature", P("figsize", fs66)}, [](rt::Args& a) -> py::object {
      py::object self = a.self();
      py::object figsize = a["figsize"];
      py::object selected = a["selected_feature"];
      py::object name0 = selected[py::int_(0)];
      py::object name1 = selected[py::int_(1)];
      py::object meta = self.attr("meta_info");
      if (rt::eq(name0, name1)) {
        // One feature twice: its one-feature chart is drawn, and nothing is returned.
        if (rt::eq(type_of_feature(meta, name0), py::str("numerical")))
          self.attr("hisden").attr("plot")(py::arg("feature_name") = name0, py::arg("bins") = 20,
                                           py::arg("figsize") = figsize);
        else if (rt::eq(type_of_feature(meta, name0), py::str("categorical")))
          self.attr("bar").attr("plot")(py::arg("feature_name") = name0, py::arg("figsize") = figsize);
        return py::none();
      }
      py::object type0 = type_of_feature(meta, name0);
      py::object type1 = type_of_feature(meta, name1);
      const char* chart = nullptr;
      if (rt::eq(type0, py::str("categorical")) && rt::eq(type1, py::str("categorical")))
        chart = "stack";
      else if (rt::eq(type0, py::str("categorical")) && rt::eq(type1, py::str("numerical")))
        chart = "bvp";
      else if (rt::eq(type0, py::str("numerical")) && rt::eq(type1, py::str("categorical")))
        chart = "bhp";
      else if (rt::eq(type0, py::str("numerical")) && rt::eq(type1, py::str("numerical")))
        chart = "sca";
      if (!chart) return py::none();
      return self.attr(chart).attr("plot")(py::arg("feature_name0") = name0, py::arg("feature_name1") = name1,
                                           py::arg("figsize") = figsize);
    });
    c.finish();
  }
  {
    rt::Class c(M, "MultivariatePlot");
    c.def("__init__", {"self", PNone("data")}, [M](rt::Args& a) {
      py::object self = a.self();
      py::object data_ = M.g("copy").attr("deepcopy")(a["data"]);
      py::ssize_t ncols = data_.attr("shape")[py::int_(1)].cast<py::ssize_t>();
      for (py::ssize_t i = 0; i < ncols; ++i) make_numeric(M, data_, i);
      py::setattr(self, "data", data_);
      py::setattr(self, "heatmap", M.g("HeatmapPlot")(self.attr("data")));
      py::setattr(self, "graph", M.g("CorrelationGraphPlot")(self.attr("data")));
      return py::none();
    });
    c.def("plot", {"self", "plot_type", P("figsize", fs66)}, [](rt::Args& a) -> py::object {
      py::object self = a.self();
      py::object plot_type = a["plot_type"];
      if (rt::eq(plot_type, py::str("Correlation Heatmap")))
        return self.attr("heatmap").attr("plot")(py::arg("figsize") = a["figsize"]);
      if (rt::eq(plot_type, py::str("Correlation Graph")))
        return self.attr("graph").attr("plot")(py::arg("figsize") = a["figsize"]);
      return py::none();
    });
    c.finish();
  }

  // ------------------------------------------------------------------------------------------
  // Correlation graph
  {
    rt::Class c(M, "CorrelationGraphPlot");
    c.def("__init__", {"self", PNone("data")}, [](rt::Args& a) {
      py::object self = a.self();
      py::object data = a["data"];
      py::setattr(self, "data", data);
      py::object corr = data.attr("corr")();
      py::setattr(self, "corr", corr.attr("values"));
      py::setattr(self, "feature_names", corr.attr("columns"));
      return py::none();
    });
    c.def("plot",
          {"self", P("corr_threshold", py::float_(0.2)), P("figsize", fs66), P("node_sizes", py::int_(1000)),
           P("label_fontsize", py::int_(10)), P("random_state", py::int_(0))},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::object np = M.g("np");
            py::object plt = M.g("plt");
            py::object nx = M.g("nx");
            py::object threshold = a["corr_threshold"];
            py::object node_sizes = a["node_sizes"];

            py::object corrmat = self.attr("corr");
            py::object feature_names = self.attr("feature_names");
            py::ssize_t n = corrmat.attr("shape")[py::int_(1)].cast<py::ssize_t>();

            M.g("random").attr("seed")(a["random_state"]);
            np.attr("random").attr("seed")(a["random_state"]);

            py::object fig = new_figure(M, a["figsize"]);
            PyObject* title = PyNumber_Remainder(py::str("Correlation Cut-off at %0.2f").ptr(), threshold.ptr());
            if (!title) throw py::error_already_set();
            plt.attr("title")(py::reinterpret_steal<py::object>(title), py::arg("fontsize") = 15);

            py::object G = nx.attr("Graph")();
            for (py::ssize_t idx = 0; idx < n; ++idx) G.attr("add_node")(feature_names[py::int_(idx)]);
            for (py::ssize_t i1 = 0; i1 < n; ++i1) {
              for (py::ssize_t i2 = i1 + 1; i2 < n; ++i2) {
                py::object value = corrmat[py::make_tuple(i1, i2)];
                // NaN never passes: the comparison is false.
                if (greater(np.attr("abs")(value), threshold))
                  G.attr("add_edge")(feature_names[py::int_(i1)], feature_names[py::int_(i2)],
                                     py::arg("corr") = value);
              }
            }

            plt.attr("gca")().attr("set_axis_off")();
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
                                           py::arg("edge_cmap") = cmap, py::arg("edge_vmin") = -1,
                                           py::arg("edge_vmax") = 1, py::arg("edge_color") = colours);
            py::dict labels;
            for (py::handle name : feature_names) labels[name] = name;
            nx.attr("draw_networkx_labels")(G, pos, py::arg("font_size") = a["label_fontsize"],
                                            py::arg("verticalalignment") = "center_baseline",
                                            py::arg("labels") = labels);

            // The colour bar's source: two invisible markers carrying -1 and 1, on an overlay of
            // this chart's own figure (never some other open figure).
            py::object ax = fig.attr("add_subplot")(1, 1, 1);
            py::list zeros;
            zeros.append(0);
            zeros.append(0);
            py::list ends;
            ends.append(-1);
            ends.append(1);
            py::object sc = ax.attr("scatter")(zeros, py::list(zeros), py::arg("c") = ends, py::arg("s") = 0.0,
                                               py::arg("vmin") = -1, py::arg("vmax") = 1, py::arg("cmap") = cmap,
                                               py::arg("alpha") = 1.0);
            py::list rect;
            for (double v : {0.9, 0.15, 0.03, 0.7}) rect.append(v);
            py::object cbar = fig.attr("colorbar")(sc, py::arg("fraction") = 0.045,
                                                   py::arg("cax") = fig.attr("add_axes")(rect));
            cbar.attr("outline").attr("set_visible")(false);
            ax.attr("set_axis_off")();
            plt.attr("show")();
            return fig;
          });
    c.finish();
  }

  // ------------------------------------------------------------------------------------------
  // Column charts
  {
    rt::Class c(M, "_HisDensityPlot");
    c.def("__init__", {"self", PNone("data")}, [M](rt::Args& a) { return column_chart_init(M, a); });
    c.def("plot", {"self", P("bins", py::int_(10)), PNone("feature_name"), P("figsize", fs86)},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::object np = M.g("np");
            py::object plt = M.g("plt");
            py::object feature_name = a["feature_name"];
            py::object col = column_position(M, self, feature_name);
            // Missing values take no part in the density or the histogram.
            py::object x = column_values(self, col);
            x = x[np.attr("logical_not")(M.g("pd").attr("isna")(x))];
            py::object kdmodel;
            bool spread = false;
            try {
              py::object xf = x.attr("astype")(M.g("float"));
              // Values that are all equal have no density: SciPy may still fit one to the rounding
              // noise of their covariance and give a spike of 1e15 or more.
              spread = greater(xf.attr("max")(), xf.attr("min")());
              if (spread) kdmodel = M.g("gaussian_kde")(xf);
            } catch (py::error_already_set&) {
              spread = false;
            }
            if (!spread)
              return M.g("display")(M.g("widgets").attr("HTML")("The data of this feature is unavailable"));
            py::object fig = new_figure(M, a["figsize"]);
            plt.attr("hist")(x, py::arg("bins") = a["bins"], py::arg("density") = true);
            py::object lo = x.attr("min")();
            py::object hi = x.attr("max")();
            py::object tmp = np.attr("linspace")(lo, hi, 100);
            plt.attr("plot")(tmp, kdmodel(tmp), py::arg("color") = "red", py::arg("linestyle") = "dashed");
            plt.attr("xlabel")(feature_name);
            finish_figure(M);
            return fig;
          });
    c.finish();
  }
  {
    rt::Class c(M, "BarPlot");
    c.def("__init__", {"self", PNone("data")}, [M](rt::Args& a) { return column_chart_init(M, a); });
    c.def("plot", {"self", P("bins", py::int_(10)), PNone("feature_name"), P("figsize", fs86)},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::object plt = M.g("plt");
            py::object feature_name = a["feature_name"];
            py::object col = column_position(M, self, feature_name);
            Categories cats = categories(M, column_values(self, col));
            py::object fig = new_figure(M, a["figsize"]);
            py::object positions = M.g("np").attr("arange")(cats.size);
            plt.attr("bar")(positions, cats.counts);
            plt.attr("xticks")(positions, cats.labels);
            plt.attr("xlabel")(feature_name);
            finish_figure(M);
            return fig;
          });
    c.finish();
  }
  {
    rt::Class c(M, "StackbarPlot");
    c.def("__init__", {"self", PNone("data")}, [M](rt::Args& a) { return column_chart_init(M, a); });
    c.def("plot", {"self", PNone("feature_name0"), PNone("feature_name1"), P("figsize", fs86)},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::object plt = M.g("plt");
            py::object name0 = a["feature_name0"];
            py::object name1 = a["feature_name1"];
            py::object col1 = column_position(M, self, name0);  // column A: the bars
            py::object col0 = column_position(M, self, name1);  // column B: the stacked segments
            Categories b = categories(M, column_values(self, col0));
            Categories ab = categories(M, column_values(self, col1));
            py::object fig = new_figure(M, a["figsize"]);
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
            plt.attr("legend")(py::arg("title") = name1);
            plt.attr("xlabel")(name0);
            plt.attr("ylabel")("count");
            finish_figure(M);
            return fig;
          });
    c.finish();
  }
  for (const char* name : {"BoxVerticalPlot", "BoxHorizontalPlot"}) {
    bool horizontal = std::string(name) == "BoxHorizontalPlot";
    rt::Class c(M, name);
    c.def("__init__", {"self", PNone("data")}, [M](rt::Args& a) { return column_chart_init(M, a); });
    c.def("plot", {"self", PNone("feature_name0"), PNone("feature_name1"), P("figsize", fs86)},
          [M, horizontal](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::object plt = M.g("plt");
            py::object name0 = a["feature_name0"];
            py::object name1 = a["feature_name1"];
            py::object c0 = column_position(M, self, name0);
            py::object c1 = column_position(M, self, name1);
            py::list positions;
            positions.append(c0);
            positions.append(c1);
            py::list names;
            names.append(name0);
            names.append(name1);
            py::object frame = M.g("pd").attr("DataFrame")(self.attr("data")[py::make_tuple(all_rows(), positions)],
                                                           py::arg("columns") = names);
            py::object fig = new_figure(M, a["figsize"]);
            if (horizontal)
              M.g("sns").attr("boxplot")(py::arg("x") = name0, py::arg("y") = name1, py::arg("data") = frame,
                                         py::arg("orient") = "h");
            else
              M.g("sns").attr("boxplot")(py::arg("x") = name0, py::arg("y") = name1, py::arg("data") = frame);
            plt.attr("xlabel")(name0);
            plt.attr("ylabel")(name1);
            finish_figure(M);
            return fig;
          });
    c.finish();
  }
  {
    rt::Class c(M, "ScatterPlot");
    c.def("__init__", {"self", PNone("data")}, [M](rt::Args& a) { return column_chart_init(M, a); });
    c.def("plot", {"self", PNone("feature_name0"), PNone("feature_name1"), P("figsize", fs86)},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::object plt = M.g("plt");
            py::object name0 = a["feature_name0"];
            py::object name1 = a["feature_name1"];
            py::object c0 = column_position(M, self, name0);
            py::object c1 = column_position(M, self, name1);
            py::object fig = new_figure(M, a["figsize"]);
            plt.attr("scatter")(column_values(self, c0), column_values(self, c1));
            plt.attr("xlabel")(name0);
            plt.attr("ylabel")(name1);
            finish_figure(M);
            return fig;
          });
    c.finish();
  }
  {
    rt::Class c(M, "HeatmapPlot");
    c.def("__init__", {"self", PNone("data")}, [](rt::Args& a) {
      py::setattr(a.self(), "data", a["data"]);
      return py::none();
    });
    c.def("plot", {"self", P("figsize", fs86)}, [M](rt::Args& a) -> py::object {
      py::object self = a.self();
      py::object fig = new_figure(M, a["figsize"]);
      py::object cmap = red_green_red(M);
      py::object corr = self.attr("data").attr("corr")();
      M.g("sns").attr("heatmap")(corr, py::arg("cmap") = cmap, py::arg("vmin") = -1, py::arg("vmax") = 1,
                                 py::arg("linewidths") = 0.5);
      finish_figure(M);
      return fig;
    });
    c.finish();
  }
}

}  // namespace scout
