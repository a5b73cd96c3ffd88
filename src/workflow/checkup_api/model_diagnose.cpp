// CheckupAPI.model_diagnose: one call that runs a test and shows one of its views, chosen by the
// key `show` from a table. A key that is not in the table does nothing.
#include <vector>

#include "checkup_api.hpp"

namespace checkup_api {
namespace {

using rt::P;
using rt::PNone;

// The settings of one model_diagnose call that the tests and views take.
struct Settings {
  py::object immu, target, perturb, alpha, bins, step, method, threshold, min_sample;
  py::object feature_0, feature_1;  // the slice features
};
using Setting = py::object Settings::*;

// A test method and the settings it takes, in order. A slice test needs slice features.
struct Test {
  const char* method;
  std::vector<Setting> args;
  bool needs_slices;
};

// One key of `show`: the test, then the view with its settings (and figsize= when it draws).
struct Entry {
  const char* show;
  const Test& test;
  const char* view;
  std::vector<Setting> args;
  bool figsize;
};

using S = Settings;
const std::vector<Setting> SLICE_ARGS = {&S::feature_0, &S::feature_1, &S::method, &S::threshold, &S::min_sample};
const Test RESILIENCE{"resilience", {&S::immu}, false};
const Test RELIABILITY{"reliability", {&S::alpha}, false};
const Test ROBUSTNESS{"robustness", {&S::perturb, &S::step}, false};
const Test WEAKSPOT{"weakspot", SLICE_ARGS, true};
const Test OVERFITTING{"overfitting", SLICE_ARGS, true};
const Test UNDERFITTING{"underfitting", SLICE_ARGS, true};
const Test RESIDUAL{"residual", {}, false};
const Test ACCURACY{"accuracy", {}, false};

// Keys are tried in this order.
const std::vector<Entry> ENTRIES = {
    {"resilience_perf", RESILIENCE, "resilience_perf", {}, true},
    {"resilience_shift_density", RESILIENCE, "resilience_density_shift", {&S::target, &S::alpha}, true},
    {"resilience_shift_histogram", RESILIENCE, "resilience_histogram_shift", {&S::target, &S::alpha}, true},
    {"resilience_psi", RESILIENCE, "resilience_psi", {&S::target, &S::alpha}, true},
    {"reliability_perf", RELIABILITY, "reliability_perf", {}, true},
    {"reliability_psi", RELIABILITY, "reliability_psi", {&S::threshold}, true},
    {"reliability_marginal", RELIABILITY, "reliability_marginal", {&S::target, &S::bins, &S::threshold}, true},
    {"reliability_result", RELIABILITY, "reliability_result", {}, false},
    {"robustness_perf", ROBUSTNESS, "robustness_perf", {}, true},
    {"robustness_perf_worst", ROBUSTNESS, "robustness_perf_worst", {&S::alpha}, true},
    {"weakspot_plot", WEAKSPOT, "weakspot_plot", {}, true},
    {"weakspot_result", WEAKSPOT, "weakspot_result", {}, false},
    {"overfit_plot", OVERFITTING, "overfitting_plot", {}, true},
    {"overfit_result", OVERFITTING, "overfitting_result", {}, false},
    {"underfit_plot", UNDERFITTING, "underfitting_plot", {}, true},
    {"underfit_result", UNDERFITTING, "underfitting_result", {}, false},
    {"accuracy_residual", RESIDUAL, "residual_plot", {&S::target}, true},
    {"accuracy_result", ACCURACY, "accuracy_result", {}, false},
    {"accuracy_plot", ACCURACY, "accuracy_plot", {}, false},
};

py::tuple values(const Settings& s, const std::vector<Setting>& args) {
  py::tuple t(args.size());
  for (size_t i = 0; i < args.size(); ++i) t[i] = s.*args[i];
  return t;
}

// The two slice features: a single name stands for that feature alone. Read before any key is
// looked at, so that a malformed value fails whatever the key.
void read_slices(py::handle slices, Settings& s) {
  s.feature_0 = py::none();
  s.feature_1 = py::none();
  if (rt::is_none(slices)) return;
  if (PyUnicode_Check(slices.ptr())) {
    s.feature_0 = py::reinterpret_borrow<py::object>(slices);
    return;
  }
  s.feature_0 = slices[py::int_(0)];
  s.feature_1 = py::len(slices) == 1 ? py::object(py::none()) : py::object(slices[py::int_(1)]);
}

void run(py::handle self, const Entry& e, const Settings& s, bool have_slices, py::handle figsize) {
  if (e.test.needs_slices && !have_slices) {
    rt::print(py::str("Please choose slice_features: one feature name or a list of one or two names"));
    return;
  }
  self.attr(e.test.method)(*values(s, e.test.args));
  if (e.figsize)
    self.attr(e.view)(*values(s, e.args), py::arg("figsize") = figsize);
  else
    self.attr(e.view)(*values(s, e.args));
}

}  // namespace

void define_model_diagnose(rt::Class& c, const FigureSizes& fs) {
  c.def("model_diagnose",
        {"self", PNone("show"), P("immu_feature", py::str("None")), PNone("target_feature"),
         P("perturb_features", py::str("All Features")), PNone("slice_features"), P("alpha", py::float_(0.1)),
         P("bins", py::int_(10)), P("step", py::float_(0.01)), P("figsize", fs.model_diagnose),
         P("slice_method", py::str("histogram")), P("threshold", py::float_(1.1)), P("min_sample", py::int_(20))},
        [](py::object self, py::object show, py::object immu_feature, py::object target_feature,
           py::object perturb_features, py::object slice_features, py::object alpha, py::object bins, py::object step,
           py::object figsize, py::object slice_method, py::object threshold, py::object min_sample) {
          Settings s{immu_feature, target_feature, perturb_features, alpha,      bins,      step,
                     slice_method, threshold,      min_sample,       py::none(), py::none()};
          read_slices(slice_features, s);
          for (const Entry& e : ENTRIES) {
            if (!rt::eq(show, py::str(e.show))) continue;
            run(self, e, s, !rt::is_none(slice_features), figsize);
            return;
          }
        });
}

}  // namespace checkup_api
