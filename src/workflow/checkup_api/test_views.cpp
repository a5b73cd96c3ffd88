// The resilience, reliability, robustness, residual and accuracy tests of CheckupAPI, each with its
// views.
#include "checkup_api.hpp"

namespace checkup_api {

namespace {

using rt::P;

// hasattr(obj, name), letting errors other than AttributeError through as Python 3 does.
bool has_attr(py::handle obj, const char* name) {
  // PyObject_GetAttrString gives a new reference, or null with an exception set. Only presence
  // matters, so the value is released at once, though a property getter behind the name still
  // runs.
  PyObject* r = PyObject_GetAttrString(obj.ptr(), name);
  if (r) {
    Py_DECREF(r);
    return true;
  }
  // Only AttributeError counts as absent and is cleared. Any other error raised by the lookup, for
  // example inside a property, is rethrown with the Python error still set.
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return false;
  }
  throw py::error_already_set();
}

// Printed by guard when a view is called before its test has stored the matching _obj attribute.
const char* RESILIENCE_MESSAGE = "Please run resilience() first";
const char* RELIABILITY_MESSAGE = "Please run reliability() first";
const char* ROBUSTNESS_MESSAGE = "Please run robustness() first";
const char* RESIDUAL_MESSAGE = "Please run residual() first";
const char* ACCURACY_MESSAGE = "Please run accuracy() first";

// The three resilience views of one feature's shift between the populations.
struct ShiftView {
  // name is the CheckupAPI method defined, plot_type goes to diagnose_single_separated, and chart
  // is the ResilienceGraph function that draws the record.
  const char* name;
  const char* plot_type;
  const char* chart;
};
// define_resilience defines one method per row. Each row gives a view taking (show_feature, alpha,
// figsize) over resilience_obj.
const ShiftView SHIFT_VIEWS[] = {{"resilience_density_shift", "density_shift", "plot_shift_density"},
                                 {"resilience_histogram_shift", "histogram_shift", "plot_shift_histogram"},
                                 {"resilience_psi", "psi", "plot_psi"}};

// The reliability object's own record maker: self.reliability_obj.reliability.<name>.
py::object reliability_of(py::handle self, const char* name) {
  return self.attr("reliability_obj").attr("reliability").attr(name);
}

}  // namespace

// Only the attribute's presence is checked. A test whose factory raised leaves any older _obj in
// place, and the views keep showing that. On false, every caller returns at once, so the view
// yields None.
bool guard(py::handle self, const char* attr, const char* message) {
  if (has_attr(self, attr)) return true;
  rt::print(py::str(message));
  return false;
}

void define_resilience(const rt::Module& M, rt::Class& c, const FigureSizes& fs) {
  c.def("resilience", {"self", "sample_feature"}, [](py::object self, py::object sample_feature) {
    py::object feature = sample_feature;
    // The string "None" (model_diagnose's default immu_feature) is passed to get_resilience as
    // None. Any other value goes through unchanged.
    if (rt::eq(feature, py::str("None"))) feature = py::none();
    py::object result = self.attr("experiment").attr("get_resilience")(self.attr("model"), feature);
    // Set only after get_resilience returns, so an exception leaves the previous result untouched.
    py::setattr(self, "resilience_obj", result);
  });
  c.def("resilience_perf", {"self", P("figsize", fs.views)}, [M](py::object self, py::object figsize) {
    if (!guard(self, "resilience_obj", RESILIENCE_MESSAGE)) return;
    py::object rec = self.attr("resilience_obj").attr("diagnose_perf")();
    // figsize is passed by position here, while the other views pass it as figsize=.
    M.g("ResilienceGraph").attr("plot_perf")(rec, figsize);
  });
  for (const ShiftView& v : SHIFT_VIEWS) {
    c.def(v.name, {"self", "show_feature", "alpha", P("figsize", fs.views)},
          [M, v](py::object self, py::object show_feature, py::object alpha, py::object figsize) {
            if (!guard(self, "resilience_obj", RESILIENCE_MESSAGE)) return;
            // show_feature goes to the record maker as x_feature_name, and the row's plot_type
            // picks the kind of shift record.
            py::object rec = self.attr("resilience_obj")
                                 .attr("diagnose_single_separated")(py::arg("alpha") = alpha,
                                                                    py::arg("x_feature_name") = show_feature,
                                                                    py::arg("plot_type") = v.plot_type);
            M.g("ResilienceGraph").attr(v.chart)(rec, figsize);
          });
  }
}

void define_reliability(const rt::Module& M, rt::Class& c, const FigureSizes& fs) {
  c.def("reliability", {"self", "alpha"}, [](py::object self, py::object alpha) {
    // depth is fixed at 7; only alpha comes from the caller.
    py::object result =
        self.attr("experiment")
            .attr("get_reliability")(self.attr("model"), py::arg("alpha") = alpha, py::arg("depth") = 7);
    py::setattr(self, "reliability_obj", result);
  });
  c.def("reliability_psi", {"self", "threshold_ratio", P("figsize", fs.views)},
        [M](py::object self, py::object threshold_ratio, py::object figsize) {
          if (!guard(self, "reliability_obj", RELIABILITY_MESSAGE)) return;
          // All four reliability views call record makers of reliability_obj.reliability rather
          // than of reliability_obj itself.
          py::object rec = reliability_of(self, "diagnose_psi")(threshold_ratio);
          M.g("ReliabilityGraph").attr("plot_psi")(rec, py::arg("figsize") = figsize);
        });
  c.def("reliability_perf", {"self", P("figsize", fs.views)}, [M](py::object self, py::object figsize) {
    if (!guard(self, "reliability_obj", RELIABILITY_MESSAGE)) return;
    py::object rec = reliability_of(self, "diagnose_perf")();
    M.g("ReliabilityGraph").attr("plot_perf")(rec, py::arg("figsize") = figsize);
  });
  c.def("reliability_marginal", {"self", "feature_name", "bins", "threshold_ratio", P("figsize", fs.tall_views)},
        [M](py::object self, py::object feature_name, py::object bins, py::object threshold_ratio, py::object figsize) {
          if (!guard(self, "reliability_obj", RELIABILITY_MESSAGE)) return;
          py::object rec = reliability_of(self, "diagnose_marginal")(feature_name, py::arg("bins") = bins,
                                                                     py::arg("threshold_ratio") = threshold_ratio);
          M.g("ReliabilityGraph").attr("plot_marginal")(rec, py::arg("figsize") = figsize);
        });
  // Nothing is drawn. Four lines are printed from the result mapping: title, a single space,
  // coverage, then bandwidth. A missing key raises.
  c.def("reliability_result", {"self"}, [](py::object self) {
    if (!guard(self, "reliability_obj", RELIABILITY_MESSAGE)) return;
    py::object res = reliability_of(self, "diagnose_result")();
    rt::print(res[py::str("title")]);
    rt::print(py::str(" "));
    rt::print(res[py::str("coverage")]);
    rt::print(res[py::str("bandwidth")]);
  });
}

void define_robustness(const rt::Module& M, rt::Class& c, const FigureSizes& fs) {
  // "All Features" stands for the numeric features read by the constructor.
  c.def("robustness", {"self", "feature", "step"}, [](py::object self, py::object feature, py::object step) {
    py::object features = feature;
    // Only a value equal to "All Features" is replaced by numer_feature_lis, the list the
    // constructor built. A single name or a list goes to get_robust unchanged.
    if (rt::eq(features, py::str("All Features"))) features = self.attr("numer_feature_lis");
    py::object result = self.attr("experiment").attr("get_robust")(self.attr("model"), features, step);
    py::setattr(self, "robustness_obj", result);
  });
  c.def("robustness_perf", {"self", P("figsize", fs.views)}, [M](py::object self, py::object figsize) {
    if (!guard(self, "robustness_obj", ROBUSTNESS_MESSAGE)) return;
    py::object rec = self.attr("robustness_obj").attr("diagnose_perf")();
    M.g("RobustnessGraph").attr("plot_perf")(rec, py::arg("figsize") = figsize);
  });
  c.def("robustness_perf_worst", {"self", "alpha", P("figsize", fs.views)},
        [M](py::object self, py::object alpha, py::object figsize) {
          if (!guard(self, "robustness_obj", ROBUSTNESS_MESSAGE)) return;
          // The view's alpha becomes worst_ratio, and the x axis is always the noise level.
          py::object rec =
              self.attr("robustness_obj")
                  .attr("diagnose_perf_worst")(py::arg("worst_ratio") = alpha, py::arg("xaxis") = "noise_level");
          M.g("RobustnessGraph").attr("plot_perf_worst")(rec, py::arg("figsize") = figsize);
        });
}

void define_residual(const rt::Module& M, rt::Class& c, const FigureSizes& fs) {
  c.def("residual", {"self"}, [](py::object self) {
    py::object result = self.attr("experiment").attr("get_residual")(self.attr("model"));
    py::setattr(self, "residual_obj", result);
  });
  c.def("residual_plot", {"self", "feature", P("figsize", fs.views)},
        [M](py::object self, py::object feature, py::object figsize) {
          if (!guard(self, "residual_obj", RESIDUAL_MESSAGE)) return;
          // The feature is passed by keyword as feature_name.
          py::object residual = self.attr("residual_obj").attr("diagnose_residual")(py::arg("feature_name") = feature);
          M.g("ResidualGraph").attr("plot_residual")(residual, py::arg("figsize") = figsize);
        });
}

void define_accuracy(const rt::Module& M, rt::Class& c) {
  c.def("accuracy", {"self"}, [](py::object self) {
    py::object result = self.attr("experiment").attr("get_accuracy")(self.attr("model"));
    py::setattr(self, "accuracy_obj", result);
  });
  // The score table: a blank first column (the split's name), then one column per metric.
  c.def("accuracy_result", {"self"}, [M](py::object self) {
    if (!guard(self, "accuracy_obj", ACCURACY_MESSAGE)) return;
    // The header is [" "] + metrics_list. For example, metrics_list ["AUC", "ACC"] gives the
    // columns [" ", "AUC", "ACC"].
    py::object col = self.attr("accuracy_obj").attr("metrics_list");
    py::list head;
    head.append(py::str(" "));
    // PyNumber_Add evaluates list + metrics_list. A list concatenates, while a tuple or other type
    // makes it return null, which is raised here as TypeError.
    PyObject* cols = PyNumber_Add(head.ptr(), col.ptr());
    if (!cols) throw py::error_already_set();
    // Takes ownership of the new reference PyNumber_Add returned, so it is released with columns.
    py::object columns = py::reinterpret_steal<py::object>(cols);
    py::object DataFrame = M.g("pd").attr("DataFrame");
    // Each row of scoring must hold one more value than metrics_list, since the first column is
    // the split's name. Otherwise pandas raises.
    py::object df = DataFrame(self.attr("accuracy_obj").attr("scoring"), py::arg("columns") = columns);
    M.g("display")(df);
  });
  c.def("accuracy_plot", {"self"}, [M](py::object self) {
    if (!guard(self, "accuracy_obj", ACCURACY_MESSAGE)) return;
    // The regression check comes after guard, so before accuracy() has run the run message is
    // printed even for a regression task.
    if (rt::eq(self.attr("experiment").attr("task_type"), py::str("Regression"))) {
      rt::print(py::str("Not support for regression"));
      return;
    }
    py::object plot = self.attr("accuracy_obj").attr("diagnose_plot")();
    // plot_accuracy is called with the diagnose record alone; this view takes no figsize.
    M.g("AccuracyGraph").attr("plot_accuracy")(plot);
  });
}

}  // namespace checkup_api
