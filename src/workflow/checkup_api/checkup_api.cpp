// Module body of tarvex.workflow.checkup_api: the diagnosis front end of one model of one experiment.
//
// CheckupAPI runs each diagnosis test through the experiment's factory, keeps the result object in
// <test>_obj and shows it through the static chart functions of the diagnoser Graph classes. A view
// whose test has not run yet prints "Please run <test>() first" and returns None.
#include "rt.hpp"

#include <string>

namespace py = pybind11;
using rt::P;
using rt::PNone;

namespace {

// hasattr(obj, name), letting errors other than AttributeError through as Python 3 does.
bool has_attr(py::handle obj, const char* name) {
  // PyObject_GetAttrString returns a new reference, so a found attribute is released at once: only
  // its existence matters here.
  PyObject* r = PyObject_GetAttrString(obj.ptr(), name);
  if (r) {
    Py_DECREF(r);
    return true;
  }
  // A missing attribute is reported as false after clearing the pending error. Any other error
  // raised while reading the attribute (for example from a property) stays set and is rethrown as
  // a C++ exception carrying it.
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return false;
  }
  throw py::error_already_set();
}

// The guard of every view: true when the test has stored its result, otherwise the message is printed.
bool guard(py::handle self, const char* attr, const char* message) {
  // A view is allowed to run once its test has set the <test>_obj attribute. Until then, the
  // message goes through rt::print, so notebook output capture sees it.
  if (has_attr(self, attr)) return true;
  rt::print(py::str(message));
  return false;
}

// Describes one slice-based test by the names it uses. The test name, the factory on the
// experiment, the guard message, the module-level Graph class and its chart function are each
// looked up by string when a call is made.
struct SliceFamily {
  const char* test;       // "weakspot"
  const char* factory;    // "get_weakness"
  const char* message;    // "Please run weakspot() first"
  const char* graph;      // "WeakspotGraph"
  const char* plot_fn;    // "plot_weakspot"
  bool plot_response;     // pass plot_response=False to the chart function
};

// Builds per-test attribute and method names, e.g. ("weakspot", "_obj") gives "weakspot_obj".
std::string attr_name(const char* test, const char* suffix) { return std::string(test) + suffix; }

// Adds three methods to the class: <test>, <test>_plot and <test>_result. They share the stored
// attributes <test>_f1, <test>_f2 and <test>_obj. f is captured by value; its strings are the
// literals passed by the module body.
void define_slice_family(const rt::Module& M, rt::Class& c, const SliceFamily& f, py::object fs89) {
  const std::string f1 = attr_name(f.test, "_f1"), f2 = attr_name(f.test, "_f2"), obj = attr_name(f.test, "_obj");

  // The test. The two features are stored together with the result, once the factory has returned,
  // so that a failed run never leaves new features beside an older result.
  c.def(f.test, {"self", "feature1", "feature2", "method", "threshold", "support"},
        [f, f1, f2, obj](rt::Args& a) -> py::object {
          // The test stores the result under <test>_obj. That attribute is the one the two views'
          // guard checks.
          py::object self = a.self();
          py::object feature1 = a["feature1"];
          py::object feature2 = a["feature2"];
          // A second feature given as the string "None", or equal to the first, becomes None. For
          // example, ("age", "age") runs a single-feature slice exactly as ("age", "None") does.
          if (rt::eq(feature2, py::str("None"))) {
            feature2 = py::none();
          } else if (rt::eq(feature2, feature1)) {
            feature2 = py::none();
          }
          // The factory name comes from the family, e.g. get_weakness for weakspot. The Python
          // parameters threshold and support reach it as threshold_ratio and min_support.
          py::object factory = self.attr("experiment").attr(f.factory);
          py::object model = self.attr("model");
          py::object result = factory(model, **rt::kw({{"fidx1", feature1},
                                                       {"fidx2", feature2},
                                                       {"method", a["method"]},
                                                       {"threshold_ratio", a["threshold"]},
                                                       {"min_support", a["support"]}}));
          py::setattr(self, f1.c_str(), feature1);
          py::setattr(self, f2.c_str(), feature2);
          py::setattr(self, obj.c_str(), result);
          return py::none();
        });

  // The chart view: a text returned by the chart function is shown as an info notification.
  const std::string plot_name = attr_name(f.test, "_plot");
  // figsize defaults to the shared (8, 9) tuple made once in the module body.
  c.def(plot_name.c_str(), {"self", P("figsize", fs89)}, [M, f, f1, f2, obj](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, obj.c_str(), f.message)) return py::none();
    // The chart data is recomputed from the stored result, using the features saved with it by the
    // last successful test run.
    py::object plot = self.attr(obj.c_str()).attr("diagnose_plot")(self.attr(f1.c_str()), self.attr(f2.c_str()));
    // The Graph class is found through the module globals at call time, so replacing the module
    // attribute changes which class draws.
    py::object draw = M.g(f.graph).attr(f.plot_fn);
    // Only weakspot sets plot_response, and for it plot_response=False is passed; overfitting and
    // underfitting call the chart function with figsize alone.
    py::object res = f.plot_response
                         ? draw(plot, py::arg("plot_response") = false, py::arg("figsize") = a["figsize"])
                         : draw(plot, py::arg("figsize") = a["figsize"]);
    // A chart function that returns a str instead of drawing has its text shown as an info
    // notification after the cell output is cleared. Any other return value is ignored.
    if (PyUnicode_Check(res.ptr())) {
      M.g("clear_output")();
      py::object note = M.g("TxWidget").attr("notification")(py::arg("text") = res, py::arg("signal_type") = "info");
      M.g("display")(note);
    }
    return py::none();
  });

  // The result view.
  const std::string result_name = attr_name(f.test, "_result");
  // The table view uses the same stored features as the chart view and hands the result to the
  // Graph class's static plot_result.
  c.def(result_name.c_str(), {"self"}, [M, f, f1, f2, obj](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, obj.c_str(), f.message)) return py::none();
    py::object result =
        self.attr(obj.c_str()).attr("diagnose_result")(self.attr(f1.c_str()), self.attr(f2.c_str()));
    M.g(f.graph).attr("plot_result")(result);
    return py::none();
  });
}

}  // namespace

// The module body runs as the module's execution step, so an ImportError from any import below
// reaches the importer unchanged.
TX_MODULE(checkup_api, m) {
  rt::Module M(m);
  // The module __doc__ is set to None explicitly.
  m.attr("__doc__") = py::none();

  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}});
  M.import_("pandas", "pd");
  // Level 2 resolves relative to the parent of this module's package, as `from ..dashboard.widgets
  // import TxWidget` does.
  M.from_import("dashboard.widgets", {{"TxWidget", nullptr}}, 2);
  M.from_import("diagnoser.resilience", {{"ResilienceGraph", nullptr}}, 2);
  M.from_import("diagnoser.reliability_evaluation", {{"ReliabilityGraph", nullptr}}, 2);
  M.from_import("diagnoser.stress_probe", {{"RobustnessGraph", nullptr}}, 2);
  M.from_import("diagnoser.weakness_detection", {{"WeakspotGraph", nullptr}}, 2);
  M.from_import("diagnoser.overfit_underfit", {{"OverfitGraph", nullptr}}, 2);
  M.from_import("diagnoser.residual_analysis", {{"ResidualGraph", nullptr}}, 2);
  M.from_import("diagnoser.accuracy_evaluation", {{"AccuracyGraph", nullptr}}, 2);

  // Default figure sizes, made once.
  py::object fs86 = py::make_tuple(8, 6);
  py::object fs89 = py::make_tuple(8, 9);
  py::object md_fs = py::make_tuple(8, 6);

  rt::Class c(M, "CheckupAPI");

  // experiment defaults to None and model to the empty string; both are stored as given.
  c.def("__init__", {"self", PNone("experiment"), P("model", py::str(""))}, [](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::setattr(self, "experiment", a["experiment"]);
    py::setattr(self, "model", a["model"]);
    py::list names;
    // numer_feature_lis keeps the numeric feature names that are not in inactive_feature, in their
    // original order. For example, names [a, b, c] with inactive [b] give [a, c]. The robustness
    // test later reads this list.
    for (py::handle name : self.attr("experiment").attr("data").attr("nfeature_names")) {
      py::object inactive = self.attr("experiment").attr("data").attr("inactive_feature");
      // PySequence_Contains returns -1 with a Python error set, 1 for found and 0 for not found.
      int r = PySequence_Contains(inactive.ptr(), name.ptr());
      if (r < 0) throw py::error_already_set();
      if (!r) names.append(name);
    }
    py::setattr(self, "numer_feature_lis", names);
    return py::none();
  });

  // ---------------------------------------------------------------------------------------------
  // model_diagnose: one test and one view per key.
  c.def("model_diagnose",
        {"self", PNone("show"), P("immu_feature", py::str("None")), PNone("target_feature"),
         P("perturb_features", py::str("All Features")), PNone("slice_features"), P("alpha", py::float_(0.1)),
         P("bins", py::int_(10)), P("step", py::float_(0.01)), P("figsize", md_fs),
         P("slice_method", py::str("histogram")), P("threshold", py::float_(1.1)), P("min_sample", py::int_(20))},
        [](rt::Args& a) -> py::object {
          // Each recognised show key runs its test and then one view, so that view's guard always
          // passes unless the test raised. A key matching none of the branches, None included,
          // does nothing and returns None.
          py::object self = a.self();
          py::object show = a["show"];
          py::object immu = a["immu_feature"], target = a["target_feature"], perturb = a["perturb_features"];
          py::object slices = a["slice_features"], alpha = a["alpha"], bins = a["bins"], step = a["step"];
          py::object figsize = a["figsize"], method = a["slice_method"], threshold = a["threshold"];
          py::object min_sample = a["min_sample"];

          // The two slice features: a single name stands for that feature alone.
          bool have_slices = !rt::is_none(slices);
          py::object feature_0 = py::none(), feature_1 = py::none();
          if (have_slices) {
            // A str names one feature: "age" gives ("age", None). A sequence of one gives (x,
            // None) and a sequence of two gives (x, y). An empty sequence raises the indexing
            // error of slices[0].
            if (PyUnicode_Check(slices.ptr())) {
              feature_0 = slices;
            } else {
              feature_0 = slices[py::int_(0)];
              feature_1 = py::len(slices) == 1 ? py::object(py::none()) : py::object(slices[py::int_(1)]);
            }
          }

          // Keys are compared with Python == against str keys. Several keys differ from the method
          // they call, e.g. overfit_plot calls overfitting_plot.
          auto is = [&](const char* key) { return rt::eq(show, py::str(key)); };
          // figsize is passed by keyword to every view that accepts it.
          auto fig = [&]() { return py::arg("figsize") = figsize; };
          // Without slice features, the hint is printed and neither the test nor the view runs.
          // Otherwise, the test gets the features positionally along with slice_method, threshold
          // and min_sample.
          auto slice_run = [&](const char* test, const char* view, bool with_figsize) {
            if (!have_slices) {
              rt::print(py::str("Please choose slice_features: one feature name or a list of one or two names"));
              return;
            }
            self.attr(test)(feature_0, feature_1, method, threshold, min_sample);
            if (with_figsize)
              self.attr(view)(fig());
            else
              self.attr(view)();
          };

          if (is("resilience_perf")) {
            self.attr("resilience")(immu);
            self.attr("resilience_perf")(fig());
          } else if (is("resilience_shift_density")) {
            self.attr("resilience")(immu);
            self.attr("resilience_density_shift")(target, alpha, fig());
          } else if (is("resilience_shift_histogram")) {
            self.attr("resilience")(immu);
            self.attr("resilience_histogram_shift")(target, alpha, fig());
          } else if (is("resilience_psi")) {
            self.attr("resilience")(immu);
            self.attr("resilience_psi")(target, alpha, fig());
          } else if (is("reliability_perf")) {
            self.attr("reliability")(alpha);
            self.attr("reliability_perf")(fig());
          } else if (is("reliability_psi")) {
            self.attr("reliability")(alpha);
            self.attr("reliability_psi")(threshold, fig());
          } else if (is("reliability_marginal")) {
            self.attr("reliability")(alpha);
            self.attr("reliability_marginal")(target, bins, threshold, fig());
          } else if (is("reliability_result")) {
            self.attr("reliability")(alpha);
            self.attr("reliability_result")();
          } else if (is("robustness_perf")) {
            self.attr("robustness")(perturb, step);
            self.attr("robustness_perf")(fig());
          } else if (is("robustness_perf_worst")) {
            self.attr("robustness")(perturb, step);
            self.attr("robustness_perf_worst")(alpha, fig());
          } else if (is("weakspot_plot")) {
            slice_run("weakspot", "weakspot_plot", true);
          } else if (is("weakspot_result")) {
            slice_run("weakspot", "weakspot_result", false);
          } else if (is("overfit_plot")) {
            slice_run("overfitting", "overfitting_plot", true);
          } else if (is("overfit_result")) {
            slice_run("overfitting", "overfitting_result", false);
          } else if (is("underfit_plot")) {
            slice_run("underfitting", "underfitting_plot", true);
          } else if (is("underfit_result")) {
            slice_run("underfitting", "underfitting_result", false);
          } else if (is("accuracy_residual")) {
            self.attr("residual")();
            self.attr("residual_plot")(target, fig());
          } else if (is("accuracy_result")) {
            self.attr("accuracy")();
            self.attr("accuracy_result")();
          } else if (is("accuracy_plot")) {
            self.attr("accuracy")();
            self.attr("accuracy_plot")();
          }
          return py::none();
        });

  // ---------------------------------------------------------------------------------------------
  // Resilience
  const char* RES_MSG = "Please run resilience() first";
  // sample_feature is required. As in the slice tests, the string "None" is turned into None
  // before the factory call.
  c.def("resilience", {"self", "sample_feature"}, [](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object feature = a["sample_feature"];
    if (rt::eq(feature, py::str("None"))) feature = py::none();
    py::object result = self.attr("experiment").attr("get_resilience")(self.attr("model"), feature);
    py::setattr(self, "resilience_obj", result);
    return py::none();
  });
  // This chart call passes figsize positionally, unlike the reliability and robustness charts.
  c.def("resilience_perf", {"self", P("figsize", fs86)}, [M, RES_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "resilience_obj", RES_MSG)) return py::none();
    py::object rec = self.attr("resilience_obj").attr("diagnose_perf")();
    M.g("ResilienceGraph").attr("plot_perf")(rec, a["figsize"]);
    return py::none();
  });
  // The three distribution-shift views have identical bodies. They differ only in the plot_type
  // given to diagnose_single_separated and the ResilienceGraph chart called.
  struct ShiftView {
    const char* name;
    const char* plot_type;
    const char* chart;
  };
  for (ShiftView v : {ShiftView{"resilience_density_shift", "density_shift", "plot_shift_density"},
                      ShiftView{"resilience_histogram_shift", "histogram_shift", "plot_shift_histogram"},
                      ShiftView{"resilience_psi", "psi", "plot_psi"}}) {
    // v is captured by value, so each of the three methods keeps its own names after the loop
    // moves on.
    c.def(v.name, {"self", "show_feature", "alpha", P("figsize", fs86)}, [M, v, RES_MSG](rt::Args& a) -> py::object {
      py::object self = a.self();
      if (!guard(self, "resilience_obj", RES_MSG)) return py::none();
      py::object rec = self.attr("resilience_obj")
                           .attr("diagnose_single_separated")(py::arg("alpha") = a["alpha"],
                                                              py::arg("x_feature_name") = a["show_feature"],
                                                              py::arg("plot_type") = v.plot_type);
      M.g("ResilienceGraph").attr(v.chart)(rec, a["figsize"]);
      return py::none();
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Reliability
  const char* REL_MSG = "Please run reliability() first";
  // The tree depth given to get_reliability is fixed at 7; only alpha comes from the caller.
  c.def("reliability", {"self", "alpha"}, [](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object result = self.attr("experiment").attr("get_reliability")(self.attr("model"), py::arg("alpha") = a["alpha"],
                                                                         py::arg("depth") = 7);
    py::setattr(self, "reliability_obj", result);
    return py::none();
  });
  c.def("reliability_psi", {"self", "threshold_ratio", P("figsize", fs86)}, [M, REL_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "reliability_obj", REL_MSG)) return py::none();
    // Every reliability view reads the nested reliability attribute of the stored result, not the
    // result itself.
    py::object rec = self.attr("reliability_obj").attr("reliability").attr("diagnose_psi")(a["threshold_ratio"]);
    M.g("ReliabilityGraph").attr("plot_psi")(rec, py::arg("figsize") = a["figsize"]);
    return py::none();
  });
  c.def("reliability_perf", {"self", P("figsize", fs86)}, [M, REL_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "reliability_obj", REL_MSG)) return py::none();
    py::object rec = self.attr("reliability_obj").attr("reliability").attr("diagnose_perf")();
    M.g("ReliabilityGraph").attr("plot_perf")(rec, py::arg("figsize") = a["figsize"]);
    return py::none();
  });
  c.def("reliability_marginal", {"self", "feature_name", "bins", "threshold_ratio", P("figsize", fs89)},
        [M, REL_MSG](rt::Args& a) -> py::object {
          py::object self = a.self();
          if (!guard(self, "reliability_obj", REL_MSG)) return py::none();
          py::object rec = self.attr("reliability_obj")
                               .attr("reliability")
                               .attr("diagnose_marginal")(a["feature_name"], py::arg("bins") = a["bins"],
                                                          py::arg("threshold_ratio") = a["threshold_ratio"]);
          M.g("ReliabilityGraph").attr("plot_marginal")(rec, py::arg("figsize") = a["figsize"]);
          return py::none();
        });
  // The result is indexed by the keys title, coverage and bandwidth. The title is printed, then a
  // single-space line, then coverage and bandwidth each on their own line.
  c.def("reliability_result", {"self"}, [REL_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "reliability_obj", REL_MSG)) return py::none();
    py::object res = self.attr("reliability_obj").attr("reliability").attr("diagnose_result")();
    rt::print(res[py::str("title")]);
    rt::print(py::str(" "));
    rt::print(res[py::str("coverage")]);
    rt::print(res[py::str("bandwidth")]);
    return py::none();
  });

  // ---------------------------------------------------------------------------------------------
  // Robustness
  const char* ROB_MSG = "Please run robustness() first";
  c.def("robustness", {"self", "feature", "step"}, [](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object feature = a["feature"];
    // The string "All Features" expands to numer_feature_lis, which __init__ computed. Any other
    // value is passed to get_robust as given.
    if (rt::eq(feature, py::str("All Features"))) feature = self.attr("numer_feature_lis");
    py::object result = self.attr("experiment").attr("get_robust")(self.attr("model"), feature, a["step"]);
    py::setattr(self, "robustness_obj", result);
    return py::none();
  });
  c.def("robustness_perf", {"self", P("figsize", fs86)}, [M, ROB_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "robustness_obj", ROB_MSG)) return py::none();
    py::object rec = self.attr("robustness_obj").attr("diagnose_perf")();
    M.g("RobustnessGraph").attr("plot_perf")(rec, py::arg("figsize") = a["figsize"]);
    return py::none();
  });
  c.def("robustness_perf_worst", {"self", "alpha", P("figsize", fs86)}, [M, ROB_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "robustness_obj", ROB_MSG)) return py::none();
    // The alpha argument reaches diagnose_perf_worst as worst_ratio, with the x axis fixed to
    // noise_level.
    py::object rec = self.attr("robustness_obj")
                         .attr("diagnose_perf_worst")(py::arg("worst_ratio") = a["alpha"], py::arg("xaxis") = "noise_level");
    M.g("RobustnessGraph").attr("plot_perf_worst")(rec, py::arg("figsize") = a["figsize"]);
    return py::none();
  });

  // ---------------------------------------------------------------------------------------------
  // Weak spot, overfitting, underfitting
  define_slice_family(M, c,
                      {"weakspot", "get_weakness", "Please run weakspot() first", "WeakspotGraph", "plot_weakspot", true},
                      fs89);
  // Overfitting and underfitting share OverfitGraph.plot_overfit and pass no plot_response.
  define_slice_family(
      M, c, {"overfitting", "get_overfitting", "Please run overfitting() first", "OverfitGraph", "plot_overfit", false},
      fs89);
  define_slice_family(
      M, c,
      {"underfitting", "get_underfitting", "Please run underfitting() first", "OverfitGraph", "plot_overfit", false},
      fs89);

  // ---------------------------------------------------------------------------------------------
  // Residual
  const char* RESID_MSG = "Please run residual() first";
  c.def("residual", {"self"}, [](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object result = self.attr("experiment").attr("get_residual")(self.attr("model"));
    py::setattr(self, "residual_obj", result);
    return py::none();
  });
  c.def("residual_plot", {"self", "feature", P("figsize", fs86)}, [M, RESID_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "residual_obj", RESID_MSG)) return py::none();
    // feature is passed by keyword as feature_name; figsize defaults to (8, 6).
    py::object residual = self.attr("residual_obj").attr("diagnose_residual")(py::arg("feature_name") = a["feature"]);
    M.g("ResidualGraph").attr("plot_residual")(residual, py::arg("figsize") = a["figsize"]);
    return py::none();
  });

  // ---------------------------------------------------------------------------------------------
  // Accuracy
  const char* ACC_MSG = "Please run accuracy() first";
  c.def("accuracy", {"self"}, [](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object result = self.attr("experiment").attr("get_accuracy")(self.attr("model"));
    py::setattr(self, "accuracy_obj", result);
    return py::none();
  });
  c.def("accuracy_result", {"self"}, [M, ACC_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "accuracy_obj", ACC_MSG)) return py::none();
    // The columns are a single-space header followed by metrics_list, built with Python +. For
    // example, [" "] + ["ACC", "AUC"] gives [" ", "ACC", "AUC"], so metrics_list must support +
    // with a list.
    py::object col = self.attr("accuracy_obj").attr("metrics_list");
    py::list head;
    head.append(py::str(" "));
    PyObject* cols = PyNumber_Add(head.ptr(), col.ptr());
    if (!cols) throw py::error_already_set();
    // PyNumber_Add returns a new reference; reinterpret_steal takes ownership of it so that it is
    // released with columns.
    py::object columns = py::reinterpret_steal<py::object>(cols);
    py::object df = M.g("pd").attr("DataFrame")(self.attr("accuracy_obj").attr("scoring"), py::arg("columns") = columns);
    M.g("display")(df);
    return py::none();
  });
  c.def("accuracy_plot", {"self"}, [M, ACC_MSG](rt::Args& a) -> py::object {
    py::object self = a.self();
    if (!guard(self, "accuracy_obj", ACC_MSG)) return py::none();
    // A Regression task prints a notice and returns before diagnose_plot is called.
    if (rt::eq(self.attr("experiment").attr("task_type"), py::str("Regression"))) {
      rt::print(py::str("Not support for regression"));
      return py::none();
    }
    py::object plot = self.attr("accuracy_obj").attr("diagnose_plot")();
    M.g("AccuracyGraph").attr("plot_accuracy")(plot);
    return py::none();
  });

  // Only after this call is CheckupAPI created and bound in the module, so it must be the body's
  // last step.
  c.finish();
}
