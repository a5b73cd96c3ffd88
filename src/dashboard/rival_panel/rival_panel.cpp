// Module body of tarvex.dashboard.rival_panel: the comparison dashboard.
//
// ModelRivalPanel compares two or three registered models of an experiment on accuracy,
// reliability, robustness and resilience. It computes nothing itself: every chart is drawn by a
// CompareAPI front end into the output area that is current when the call runs.
//
// A comparison stores the chosen names and its front end on the panel (the one-shot views compare
// the stored names), but each view keeps the front end it was built with: a later comparison or
// one-shot view never changes what an earlier card draws. Nothing is stored when a comparison
// fails. A front end refusing the settings of a live view (a ValueError) is shown as a message in
// the area of the refused call, and the chart that depends on that call is cleared; every other
// error of a live view is shown in its own area by the notebook's Output, as a cell's error is.
#include <functional>
#include <memory>
#include <vector>

#include "rt.hpp"

namespace py = pybind11;
using rt::P;
using rt::PNone;

namespace {

using rt::add;
using rt::sub;

// Placeholder value of every model dropdown and the default of compare_high_code_panel's names.
// too_few, run_comparison and is_chosen compare names against it, so changing it changes which
// names count as a choice.
const char* const kSelect = "Select Model";

// Turns key/value pairs into keyword arguments of widgets.Layout. For example, {{"width", "15%"}}
// gives Layout(width="15%").
py::object layout(py::object widgets, std::initializer_list<rt::KwItem> items) {
  return widgets.attr("Layout")(**rt::kw(items));
}

// A description_width of "initial" lets a widget's description take the width its text needs. A
// new dict is built on each call, so no two widgets share one style dict.
py::dict initial_style() {
  py::dict d;
  d["description_width"] = py::str("initial");
  return d;
}

// An empty Box as wide as the panel's space_size: the last child of every result row.
py::object space_box(py::object widgets, py::object self) {
  // space_size is read when the row is built, so the spacer is "1%" wide on jupyter and "18%" on
  // colab, as the constructor sets.
  return widgets.attr("Box")(py::arg("layout") = layout(widgets, {{"width", self.attr("space_size")}}));
}

// The result row shared by the four views: left chart, 30px gap, right chart, trailing spacer.
py::object result_row(const rt::Module& M, py::object self, py::object left, py::object right,
                      py::object space_layout) {
  // Only the widgets module is needed here; the gap comes from TxWidget.
  py::object widgets = M.g("widgets");
  py::list kids;
  // Each chart sits in a Box of widget_size width. On colab that is 36% + 36% plus an 18% spacer;
  // elsewhere it is 45% + 45% + 1%.
  kids.append(widgets.attr("Box")(rt::list({left}),
                                  py::arg("layout") = layout(widgets, {{"width", self.attr("widget_size")}})));
  // The fixed 30px gap between the two chart boxes.
  kids.append(M.g("TxWidget").attr("margin_right")("30px"));
  kids.append(widgets.attr("Box")(rt::list({right}),
                                  py::arg("layout") = layout(widgets, {{"width", self.attr("widget_size")}})));
  kids.append(space_layout);
  // space-between spreads the width the four children leave unused into the gaps between them, so
  // the charts sit at the row's edges.
  return widgets.attr("HBox")(kids,
                              py::arg("layout") = layout(widgets, {{"justify_content", py::str("space-between")}}));
}

// The nine worst-sample ratios 0.1 .. 0.9 as numpy scalars (rounding takes the noise off 3 * 0.1).
py::list ratio_list(const rt::Module& M) {
  // numpy is looked up from the module globals filled at import time.
  py::object np = M.g("np");
  py::list l;
  // For i = 3 the product is 0.30000000000000004 before rounding and 0.3 after. np.round(0.1, 2)
  // equals 0.1, so resilience_panel's default value of 0.1 matches the first option.
  for (int i = 1; i < 10; ++i) l.append(np.attr("round")(py::float_(i * 0.1), 2));
  return l;
}

// Whether a stored model name is a choice: neither the constructor's "" nor the placeholder.
bool is_chosen(py::handle name) { return !rt::eq(name, py::str("")) && !rt::eq(name, py::str(kSelect)); }

// A new CompareAPI over the chosen ones of the three stored names (the one-shot views). It is not
// stored yet: a one-shot view stores it once its test call has succeeded.
py::object new_front_end(const rt::Module& M, py::object self) {
  // The experiment given to the constructor; every front end of this panel is built over it.
  py::object experiment = self.attr("experiment");
  py::list names;
  // Order is kept and unchosen names are skipped. For model1 "A", model2 "Select Model" and model3
  // "B", the list is ["A", "B"].
  for (const char* attr : {"model1", "model2", "model3"}) {
    py::object name = self.attr(attr);
    if (is_chosen(name)) names.append(name);
  }
  // Both arguments are passed by keyword; nothing is drawn until a test method of the result is
  // called.
  return M.g("CompareAPI")(py::arg("experiment") = experiment, py::arg("model") = names);
}

// The front end a live view was built with; a view built before any front end existed looks the
// panel's up when it runs (and fails there, in its own area, while there is none).
py::object front(py::object self, py::object captured) {
  // The lookup happens on every call, so a view built with no captured front end uses whatever
  // compare_api the panel holds at that moment.
  return captured.is_none() ? self.attr("compare_api") : captured;
}

// getattr with a None default keeps building a live view from raising while the panel has no front
// end yet; front() then does the lookup later.
py::object captured_front(py::object self) { return py::getattr(self, "compare_api", py::none()); }

// Runs one front-end call in the current output area. A ValueError is the front end refusing the
// settings: it is shown there as one message instead of a traceback, and false is returned. Other
// errors propagate.
bool unless_refused(const rt::Module& M, const std::function<void()>& call) {
  // The call runs in whatever output area is current, so the message lands in the area of the call
  // that was refused.
  try {
    call();
    return true;
  } catch (py::error_already_set& e) {
    // The bare throw re-raises the same Python error unchanged, so tracebacks of other failures
    // keep their origin.
    if (!e.matches(PyExc_ValueError)) throw;
    // The message text is the string form of the exception value, which is the text the front end
    // raised with.
    py::str text(e.value());
    // The notification uses the "info" signal type; it replaces the traceback the area would
    // otherwise show.
    M.g("display")(M.g("TxWidget").attr("notification")(py::arg("text") = text, py::arg("signal_type") = "info"));
    return false;
  }
}

// Shared by the two closures of a live view: whether the right-hand chart has a result of the
// left-hand test call to draw from. False while the last test call failed or was refused.
struct TestState {
  // It starts false so that the right-hand chart clears itself until the left-hand test has run
  // once and succeeded.
  bool ok = false;
};

// The right-hand chart of a live view whose last test call failed: its area is emptied (the
// binding's clear waits for new output, which would leave the earlier chart in place).
void clear_stale(const rt::Module& M) { M.g("clear_output")(); }

// Accuracy view over the front end `fe`; `store` stores fe as the panel's compare_api once its
// accuracy() has succeeded (the one-shot view).
py::object accuracy_view(const rt::Module& M, py::object self, py::object fe, bool store) {
  // Both areas are created before the test runs, but the test itself runs outside them, in the
  // caller's current area.
  py::object widgets = M.g("widgets");
  py::object acc_out = widgets.attr("Output")();
  py::object acc_out2 = widgets.attr("Output")();
  // If accuracy() raises, the error propagates before anything is stored or drawn.
  fe.attr("accuracy")();
  // Only the one-shot view stores its new front end; the live view already draws through the
  // panel's stored one.
  if (store) py::setattr(self, "compare_api", fe);
  // accuracy_obj is read only after accuracy() has run; metric1 goes to the left chart and metric2
  // to the right one.
  rt::with(acc_out, [&](py::object) { fe.attr("accuracy_plot")(fe.attr("accuracy_obj").attr("metric1")); });
  rt::with(acc_out2, [&](py::object) { fe.attr("accuracy_plot")(fe.attr("accuracy_obj").attr("metric2")); });
  py::object space_layout = space_box(widgets, self);
  py::object acc_out_all = result_row(M, self, acc_out, acc_out2, space_layout);
  // A 5px top margin above the result row; the live and one-shot accuracy cards have no controls
  // row.
  py::object top = M.g("TxWidget").attr("margin_top")("5px");
  py::object accuracy_all = widgets.attr("VBox")(
      rt::list({top, acc_out_all}), py::arg("layout") = layout(widgets, {{"width", py::str("100%")}}));
  // The fix-img class is set on the whole card, not on the row as in the other views.
  accuracy_all.attr("add_class")("fix-img");
  return accuracy_all;
}

// The chooser's rule: a comparison needs at least two of the three names to differ from "Select Model".
bool too_few(py::object m1, py::object m2, py::object m3) {
  // The check looks only for the placeholder, not for "". Two equal names pass it, so ("A", "A",
  // placeholder) goes on to a comparison.
  py::str s(kSelect);
  // Any pair of placeholders is enough. For (placeholder, "B", placeholder) the third test matches
  // and true is returned.
  if (rt::eq(m1, s) && rt::eq(m2, s)) return true;
  if (rt::eq(m1, s) && rt::eq(m3, s)) return true;
  if (rt::eq(m2, s) && rt::eq(m3, s)) return true;
  // With at most one placeholder, at least two slots hold names. For ("A", "B", placeholder) the
  // result is false.
  return false;
}

// Some attributes of the panel as they are now (present or not), to put back after a failure.
class Saved {
 public:
  // Attributes are read in the order given; absent ones are recorded with an empty object and
  // present=false.
  Saved(py::object self, std::initializer_list<const char*> names) : self_(self) {
    for (const char* n : names) {
      bool has = py::hasattr(self, n);
      // The recorded object is the attribute's current object itself. restore puts that object
      // back, so only reassignment is undone, which is how run_comparison and compare_all_panel
      // change the panel.
      items_.push_back({n, has, has ? py::object(self.attr(n)) : py::object()});
    }
  }
  // A present attribute is set back. An attribute that was absent is deleted if it appeared since,
  // so a panel that had no compare_api ends up without one again.
  void restore() {
    for (auto& it : items_) {
      if (it.present) {
        py::setattr(self_, it.name, it.value);
      } else if (py::hasattr(self_, it.name)) {
        py::delattr(self_, it.name);
      }
    }
  }

 private:
  // name points at the caller's string; the callers pass string literals, which live as long as
  // the program.
  struct Item {
    const char* name;
    bool present;
    py::object value;
  };
  // Holds a reference to the panel, so restore works on the same object the snapshot was taken
  // from.
  py::object self_;
  std::vector<Item> items_;
};

// Steps shared by the Compare button and compare_high_code_panel, run while all_out is entered.
// Everything is looked up before anything is stored, and a comparison that fails puts the panel
// back as it was.
void run_comparison(const rt::Module& M, py::object self, py::object m1, py::object m2, py::object m3) {
  // Only the placeholder is excluded here; the names are passed on as they are, including the
  // placeholder, and is_chosen filters them later.
  py::str s(kSelect);
  // Runs inside all_out, so the earlier tabs or error in that area are removed before the new
  // comparison starts.
  M.g("clear_output")();
  // too_few guarantees at least two chosen names. If m1 is the placeholder, m2 is then chosen: for
  // (placeholder, "B", "C") this gives "B". That model's pipeline supplies the feature list for
  // all models.
  py::object reg_common_name = !rt::eq(m1, s) ? m1 : m2;
  py::list reg_model_list;
  // Chosen names in slot order: ("A", placeholder, "C") gives ["A", "C"]. The result is what
  // compare_all_panel builds its CompareAPI from.
  for (py::object single_model : {m1, m2, m3}) {
    if (!rt::eq(single_model, s)) reg_model_list.append(single_model);
  }
  // The registry is indexed with []; any mapping-like object with keys() works for the lookups
  // below.
  py::object registry = self.attr("experiment").attr("registered_pipeline");
  py::object pipe;
  try {
    // Only a KeyError is turned into the friendlier message below; other lookup errors propagate
    // unchanged.
    pipe = registry[reg_common_name];
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_KeyError)) throw;
    py::list known;
    // Known names are listed by repr, so a missing "x" is shown next to quoted names such as 'a',
    // 'b', or as "(none)" for an empty registry.
    for (py::handle k : registry.attr("keys")()) known.append(rt::repr(k));
    rt::raise(M.g("KeyError"),
              rt::format("Unknown model {!r}: choose among the registered models {}", reg_common_name,
                         py::len(known) ? py::str(", ").attr("join")(known) : py::str("(none)")));
  }
  // Read before anything is stored, so a pipeline that fails here leaves the panel exactly as it
  // was.
  py::object feature_lis = pipe.attr("get_feature_names")();

  // compare_api is in the snapshot because compare_all_panel replaces it. The other names are the
  // ones set just below.
  Saved before(self, {"model1", "model2", "model3", "feature_lis", "reg_model_list", "compare_api"});
  py::object tabs;
  try {
    // The names are stored before the tabs are built: the one-shot views read model1..model3 and
    // resilience_panel reads feature_lis.
    py::setattr(self, "model1", m1);
    py::setattr(self, "model2", m2);
    py::setattr(self, "model3", m3);
    py::setattr(self, "feature_lis", feature_lis);
    py::setattr(self, "reg_model_list", reg_model_list);
    // Builds every view and shows its own progress bar in the current area, all_out; it returns
    // the tab selector and the tab area in a VBox.
    tabs = self.attr("compare_all_panel")();
  } catch (...) {
    // Puts the six attributes back before the error leaves, so a failed comparison stores nothing.
    before.restore();
    throw;
  }
  // Displayed in all_out, below the progress area, which compare_all_panel has already emptied.
  M.g("display")(tabs);
}

}  // namespace

TX_MODULE(rival_panel, m) {
  rt::Module M(m);
  // The module has no docstring.
  m.attr("__doc__") = py::none();

  // ipywidgets is reachable as the global "widgets" through M.g.
  M.import_("ipywidgets", "widgets");
  // display and clear_output write to, and empty, the output area that is current when they run.
  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}});
  M.from_import("widgets", {{"TxWidget", nullptr}}, 1);
  M.from_import("util", {{"expand_colab_cell_height", nullptr}}, 1);
  M.import_("numpy", "np");
  // CompareAPI computes and draws every chart; the panel only lays out the areas it draws into.
  M.from_import("workflow.compare_api", {{"CompareAPI", nullptr}}, 2);

  // Methods are added one by one with c.def; the class is completed by c.finish at the end.
  rt::Class c(M, "ModelRivalPanel");

  // ------------------------------------------------------------------------------------------
  // Constructor

  c.def("__init__",
        {"self", PNone("experiment"), P("model1", py::str("")), P("model2", py::str("")), P("model3", py::str("")),
         P("platform", py::str("jupyter"))},
        [M](rt::Args& a) -> py::object {
          // Every argument is read through a, with the defaults from the parameter list above.
          py::object self = a.self();
          py::object platform = a["platform"];
          py::setattr(self, "experiment", a["experiment"]);
          py::list numer_feature_lis;
          // Numeric features that are not inactive, in their original order; they become the
          // Perturb options of the robustness view.
          for (py::handle f_name : self.attr("experiment").attr("data").attr("nfeature_names")) {
            // inactive_feature is looked up again for each name.
            py::object inactive = self.attr("experiment").attr("data").attr("inactive_feature");
            // PySequence_Contains returns 1, 0, or -1 on error, the same test as Python's "in".
            int found = PySequence_Contains(inactive.ptr(), f_name.ptr());  // f_name in inactive_feature
            // -1 means the containment test raised; error_already_set carries that Python error
            // out unchanged.
            if (found < 0) throw py::error_already_set();
            if (!found) numer_feature_lis.append(f_name);
          }
          py::setattr(self, "numer_feature_lis", numer_feature_lis);
          py::setattr(self, "platform", platform);
          py::setattr(self, "space_style", py::str("space-between"));
          // The defaults are "", which is_chosen treats as no choice, so a panel built without
          // names gives new_front_end an empty list.
          py::setattr(self, "model1", a["model1"]);
          py::setattr(self, "model2", a["model2"]);
          py::setattr(self, "model3", a["model3"]);
          // Any platform other than "colab" gets the jupyter sizes.
          if (rt::eq(platform, py::str("colab"))) {
            // On colab the two chart boxes take 36% each and the spacer 18%, 90% of the row in
            // all.
            py::setattr(self, "widget_size", py::str("36%"));
            py::setattr(self, "space_size", py::str("18%"));
            py::setattr(self, "vi_label", py::str("<h4>Variable Importance:</h4>"));
          } else {
            // Elsewhere 45% + 45% + 1%, 91% of the row; space-between spreads the rest.
            py::setattr(self, "widget_size", py::str("45%"));
            py::setattr(self, "space_size", py::str("1%"));
            py::setattr(self, "vi_label", py::str("<h4>Variable Importance:        </h4>"));
          }
          // Called with the platform on every construction, whatever the platform is.
          M.g("expand_colab_cell_height")(platform);
          // __init__ must return None.
          return py::none();
        });

  // ------------------------------------------------------------------------------------------
  // Accuracy

  c.def("accuracy_panel", {"self"}, [M](rt::Args& a) -> py::object {
    // This view has no controls, so the test runs once, when the card is built.
    py::object self = a.self();
    // compare_api is read directly, so this raises an AttributeError while the panel has no front
    // end. Inside compare_all_panel it has just been set.
    return accuracy_view(M, self, self.attr("compare_api"), false);
  });

  // Draws the stored model names once through a new front end.
  c.def("accuracy_static_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    // true makes accuracy_view store the new front end, but only after its accuracy() has
    // succeeded.
    return accuracy_view(M, self, new_front_end(M, self), true);
  });

  // ------------------------------------------------------------------------------------------
  // Robustness

  c.def("robustness_panel", {"self"}, [M](rt::Args& a) -> py::object {
    // Built as the Robustness tab, and on its own by any caller of robustness_panel.
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    py::object TxWidget = M.g("TxWidget");
    // None while the panel has no front end; each closure then resolves it through front() when it
    // runs.
    py::object fe = captured_front(self);
    // The shared_ptr is copied into both closures, so the state lives as long as either of them
    // and is shared by exactly this view's two charts.
    auto state = std::make_shared<TestState>();
    py::object space_layout = space_box(widgets, self);

    // "All Features" comes first and is the default; the rest are the numeric, active features
    // found by the constructor.
    py::list feature_options;
    feature_options.append(py::str("All Features"));
    for (py::handle f : self.attr("numer_feature_lis")) feature_options.append(f);
    py::object robust_feature = widgets.attr("Dropdown")(**rt::kw({{"options", feature_options},
                                                                   {"value", py::str("All Features")},
                                                                   {"disabled", py::bool_(false)},
                                                                   {"style", initial_style()},
                                                                   {"layout", layout(widgets, {{"width", py::str("15%")}})}}));
    // Noise step from 0 to 100 in steps of 0.01, starting at 0.01.
    py::object robust_step = widgets.attr("BoundedFloatText")(**rt::kw({{"value", py::float_(0.01)},
                                                                        {"min", py::int_(0)},
                                                                        {"max", py::int_(100)},
                                                                        {"step", py::float_(0.01)},
                                                                        {"disabled", py::bool_(false)},
                                                                        {"style", initial_style()},
                                                                        {"layout", layout(widgets, {{"width", py::str("15%")}})}}));

    const std::string outer = "ModelRivalPanel.robustness_panel";
    py::object show_robust = rt::closure(M, outer, "show_robust", {"feature", "alpha_step"},
                                         [M, self, fe, state](rt::Args& b) -> py::object {
                                           // Resolved on every call, so a view that captured
                                           // nothing follows the panel's current front end.
                                           py::object api = front(self, fe);
                                           py::object feature = b["feature"];
                                           // One chosen feature is passed as a one-element list,
                                           // for example "age" becomes ["age"]; "All Features" is
                                           // passed as the plain string.
                                           if (!rt::eq(feature, py::str("All Features"))) {
                                             py::list one;
                                             one.append(feature);
                                             feature = one;
                                           }
                                           // Reset before the test, so that a test that raises any
                                           // error, not only a refusal, leaves the right chart
                                           // clearing itself.
                                           state->ok = false;
                                           // A refused test shows its message here and draws
                                           // nothing; ok stays false.
                                           if (!unless_refused(M, [&] { api.attr("robustness")(feature, b["alpha_step"]); }))
                                             return py::none();
                                           state->ok = true;
                                           // A refused plot does not reset ok: the test result
                                           // exists, and the right chart can still draw from it.
                                           unless_refused(M, [&] { api.attr("robustness_perf")(); });
                                           return py::none();
                                         });
    // It is bound to feature and alpha_step, which it does not use, only so that it reruns, and
    // redraws from the new test result, whenever those controls change.
    py::object show_rob_resilience = rt::closure(M, outer, "show_rob_resilience", {"feature", "alpha_step", "std_"},
                                                 [M, self, fe, state](rt::Args& b) -> py::object {
                                                   // The left test failed or was refused, so the
                                                   // earlier right-hand chart is removed rather than
                                                   // left beside a failed left chart.
                                                   if (!state->ok) {
                                                     clear_stale(M);
                                                     return py::none();
                                                   }
                                                   py::object api = front(self, fe);
                                                   // std_ is the chosen worst-sample ratio, one of the
                                                   // rounded numpy values from ratio_list.
                                                   unless_refused(M, [&] { api.attr("robustness_perf_worst")(b["std_"]); });
                                                   return py::none();
                                                 });

    py::list resi_list = ratio_list(M);
    // The default is the first ratio, 0.1.
    py::object std_ = widgets.attr("Dropdown")(**rt::kw({{"options", resi_list},
                                                         {"value", resi_list[0]},
                                                         {"disabled", py::bool_(false)},
                                                         {"style", initial_style()},
                                                         {"layout", layout(widgets, {{"width", py::str("15%")}})}}));

    py::dict left_controls;
    left_controls["feature"] = robust_feature;
    left_controls["alpha_step"] = robust_step;
    // interactive_output runs its function once when it is created. This left area is created
    // before the right one, so the first test runs before the right chart first reads state.
    py::object robust_panel = widgets.attr("interactive_output")(show_robust, left_controls);
    py::dict right_controls;
    right_controls["feature"] = robust_feature;
    right_controls["alpha_step"] = robust_step;
    right_controls["std_"] = std_;
    // The right area takes all three controls; only std_ is passed on to the front end.
    py::object robust_resi = widgets.attr("interactive_output")(show_rob_resilience, right_controls);

    py::object robust_feature_label = widgets.attr("HTML")("Perturb:");
    py::object robust_alpha_label = widgets.attr("HTML")("Noise Step:");
    py::object noise_label = widgets.attr("HTML")("Worst Sample Ratio:");

    // Both charts share the row layout of the other views; the controls row sits above it.
    py::object robust_result = result_row(M, self, robust_panel, robust_resi, space_layout);
    robust_result.attr("add_class")("fix-img");

    // Labels precede their controls, with 10px gaps between the three groups.
    py::object robust_widget = widgets.attr("HBox")(rt::list({robust_feature_label, robust_feature,
                                                              TxWidget.attr("margin_right")("10px"), robust_alpha_label,
                                                              robust_step, TxWidget.attr("margin_right")("10px"),
                                                              noise_label, std_}));
    py::object robust_all = widgets.attr("VBox")(
        rt::list({robust_widget, TxWidget.attr("margin_top")("10px"), robust_result}),
        py::arg("layout") = layout(widgets, {{"width", py::str("100%")}}));
    return robust_all;
  });

  // Draws once from the given settings, with no controls.
  c.def("robustness_static_panel", {"self", "feature", "alpha_step", "std_"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    // Built over the stored model names, whether or not they match the panel's current
    // compare_api.
    py::object fe = new_front_end(M, self);
    py::object space_layout = space_box(widgets, self);
    // One feature is perturbed as a one-element list, as the live view passes it; "All Features"
    // and a list of names go through as they are.
    py::object feature = a["feature"];
    // A single name becomes a list, for example "age" becomes ["age"]. A list or tuple such as
    // ("a", "b") and "All Features" are passed through unchanged.
    if (!rt::eq(feature, py::str("All Features")) && !PyList_Check(feature.ptr()) && !PyTuple_Check(feature.ptr())) {
      py::list one;
      one.append(feature);
      feature = one;
    }
    // Errors here propagate, refusals included; nothing is stored and no area is made.
    fe.attr("robustness")(feature, a["alpha_step"]);
    // Stored only after the test has succeeded.
    py::setattr(self, "compare_api", fe);
    py::object robust_panel = widgets.attr("Output")();
    // Each chart is drawn into its own new area, so nothing reaches the caller's current area.
    rt::with(robust_panel, [&](py::object) { fe.attr("robustness_perf")(); });
    py::object robust_resi = widgets.attr("Output")();
    rt::with(robust_resi, [&](py::object) { fe.attr("robustness_perf_worst")(a["std_"]); });
    py::object robust_result = result_row(M, self, robust_panel, robust_resi, space_layout);
    robust_result.attr("add_class")("fix-img");
    // Only the result row, with no controls or top margin.
    return widgets.attr("VBox")(rt::list({robust_result}),
                                py::arg("layout") = layout(widgets, {{"width", py::str("100%")}}));
  });

  // ------------------------------------------------------------------------------------------
  // Reliability

  c.def("reliability_panel", {"self"}, [M](rt::Args& a) -> py::object {
    // Built as the Reliability tab.
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    py::object TxWidget = M.g("TxWidget");
    // As in the robustness view, a None here means the panel's front end is looked up on each
    // call.
    py::object fe = captured_front(self);
    auto state = std::make_shared<TestState>();

    const std::string outer = "ModelRivalPanel.reliability_panel";
    // The control shows the expected coverage; the front end takes the significance level.
    py::object reliability = rt::closure(M, outer, "reliability", {"alpha"},
                                         [M, self, fe, state](rt::Args& b) -> py::object {
                                           py::object api = front(self, fe);
                                           state->ok = false;
                                           // The box shows the expected coverage, and the front
                                           // end gets one minus it: a box value of 0.9 passes 1 -
                                           // 0.9, which is 0.09999999999999998 as a float.
                                           if (!unless_refused(M, [&] { api.attr("reliability")(sub(py::int_(1), b["alpha"])); }))
                                             return py::none();
                                           state->ok = true;
                                           // Drawn from the reliability result just computed by
                                           // the same front end.
                                           unless_refused(M, [&] { api.attr("reliability_coverage")(); });
                                           return py::none();
                                         });
    py::object reliability2 = rt::closure(M, outer, "reliability2", {"alpha"},
                                          [M, self, fe, state](rt::Args&) -> py::object {
                                            // No successful test is stored for the current box
                                            // value, so the earlier bandwidth chart is removed.
                                            if (!state->ok) {
                                              clear_stale(M);
                                              return py::none();
                                            }
                                            // The alpha argument is ignored; binding it makes the
                                            // chart redraw after each new test.
                                            unless_refused(M, [&] { front(self, fe).attr("reliability_bandwidth")(); });
                                            return py::none();
                                          });

    // Bounded to 0..1, so the alpha passed to the front end also stays in 0..1.
    py::object sig_level = widgets.attr("BoundedFloatText")(**rt::kw({{"value", py::float_(0.9)},
                                                                      {"min", py::int_(0)},
                                                                      {"max", py::int_(1)},
                                                                      {"step", py::float_(0.01)},
                                                                      {"disabled", py::bool_(false)},
                                                                      {"style", initial_style()},
                                                                      {"layout", layout(widgets, {{"width", py::str("40%")}})}}));
    py::object level_label = widgets.attr("HTML")("Expected Coverage (1-alpha):");
    // The label and box share one HBox that is 40% of the card's width.
    py::object reliability_widget = widgets.attr("HBox")(
        rt::list({level_label, sig_level}), py::arg("layout") = layout(widgets, {{"width", py::str("40%")}}));

    py::dict controls1;
    controls1["alpha"] = sig_level;
    // Created before the right area, so the first reliability test runs before reliability2 first
    // reads state.
    py::object reliability_out1 = widgets.attr("interactive_output")(reliability, controls1);
    py::dict controls2;
    controls2["alpha"] = sig_level;
    // The same box drives both areas.
    py::object reliability_out2 = widgets.attr("interactive_output")(reliability2, controls2);

    py::object space_layout = space_box(widgets, self);
    py::object out = result_row(M, self, reliability_out1, reliability_out2, space_layout);
    py::object reliability_all = widgets.attr("VBox")(
        rt::list({reliability_widget, TxWidget.attr("margin_top")("10px"), out}),
        py::arg("layout") = layout(widgets, {{"width", py::str("100%")}}));
    // fix-img is set on the whole card here, not only on the row.
    reliability_all.attr("add_class")("fix-img");
    return reliability_all;
  });

  // alpha here is the significance level itself, unlike the live view's expected coverage: alpha
  // 0.1 matches a box value of 0.9.
  c.def("reliability_static_panel", {"self", "alpha"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    py::object fe = new_front_end(M, self);
    // A refusal or other error propagates before anything is stored.
    fe.attr("reliability")(a["alpha"]);
    // Stored only after the test has succeeded.
    py::setattr(self, "compare_api", fe);
    py::object reliability_out1 = widgets.attr("Output")();
    rt::with(reliability_out1, [&](py::object) { fe.attr("reliability_coverage")(); });
    py::object reliability_out2 = widgets.attr("Output")();
    rt::with(reliability_out2, [&](py::object) { fe.attr("reliability_bandwidth")(); });
    py::object space_layout = space_box(widgets, self);
    // The row is returned without controls.
    py::object out = result_row(M, self, reliability_out1, reliability_out2, space_layout);
    py::object reliability_all = widgets.attr("VBox")(rt::list({out}),
                                                      py::arg("layout") = layout(widgets, {{"width", py::str("100%")}}));
    reliability_all.attr("add_class")("fix-img");
    return reliability_all;
  });

  // ------------------------------------------------------------------------------------------
  // Resilience

  c.def("resilience_panel", {"self"}, [M](rt::Args& a) -> py::object {
    // Built as the Resilience tab.
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    py::object TxWidget = M.g("TxWidget");
    // As in the other live views, a None means the panel's front end is looked up at call time.
    py::object fe = captured_front(self);
    auto state = std::make_shared<TestState>();
    py::object space_layout = space_box(widgets, self);

    py::list none_first;
    none_first.append(py::str("None"));
    // "None" is a plain string option that goes to resilience() as the string. feature_lis is set
    // by run_comparison, so this view needs a comparison to have run first.
    py::object feature_options = add(none_first, self.attr("feature_lis"));  // list concatenation
    py::object resilience_feature = widgets.attr("Dropdown")(**rt::kw({{"options", feature_options},
                                                                       {"value", py::str("None")},
                                                                       {"disabled", py::bool_(false)},
                                                                       {"style", initial_style()},
                                                                       {"layout", layout(widgets, {{"width", py::str("15%")}})}}));
    // The default 0.1 must equal one of ratio_list's values, which it does; this dropdown has no
    // style argument.
    py::object alpha_widgets = widgets.attr("Dropdown")(**rt::kw({{"options", ratio_list(M)},
                                                                  {"value", py::float_(0.1)},
                                                                  {"disabled", py::bool_(false)},
                                                                  {"layout", layout(widgets, {{"width", py::str("15%")}})}}));
    py::object level_label = widgets.attr("HTML")("Worst Sample Ratio:");

    const std::string outer = "ModelRivalPanel.resilience_panel";
    py::object show_resilience = rt::closure(M, outer, "show_resilience", {"sample_feature"},
                                             [M, self, fe, state](rt::Args& b) -> py::object {
                                               py::object api = front(self, fe);
                                               // Reset first so that any failure of the test leaves
                                               // the distribution-shift chart clearing itself.
                                               state->ok = false;
                                               // The test depends only on the immutable feature;
                                               // the ratio affects only the right chart.
                                               if (!unless_refused(M, [&] { api.attr("resilience")(b["sample_feature"]); }))
                                                 return py::none();
                                               state->ok = true;
                                               // A refusal here leaves ok true: the test result
                                               // stays usable by the right chart.
                                               unless_refused(M, [&] { api.attr("resilience_perf")(); });
                                               return py::none();
                                             });
    // sample_feature is bound only to rerun after each new test; alpha is the worst-sample ratio
    // from the dropdown.
    py::object resilience_psi_fn = rt::closure(M, outer, "resilience_psi", {"sample_feature", "alpha"},
                                               [M, self, fe, state](rt::Args& b) -> py::object {
                                                 // The last test failed or was refused, so the
                                                 // earlier shift chart is removed.
                                                 if (!state->ok) {
                                                   clear_stale(M);
                                                   return py::none();
                                                 }
                                                 py::object api = front(self, fe);
                                                 unless_refused(M, [&] { api.attr("resilience_psi")(b["alpha"]); });
                                                 return py::none();
                                               });

    py::dict left_controls;
    left_controls["sample_feature"] = resilience_feature;
    // Created before the right area, so the first test runs before resilience_psi first reads
    // state.
    py::object resilience_panel = widgets.attr("interactive_output")(show_resilience, left_controls);
    py::dict right_controls;
    right_controls["sample_feature"] = resilience_feature;
    right_controls["alpha"] = alpha_widgets;
    // A change of the ratio alone redraws only this area, from the test already stored in the
    // front end.
    py::object resilience_psi = widgets.attr("interactive_output")(resilience_psi_fn, right_controls);

    py::object resilience_feature_label = widgets.attr("HTML")("Immutable Feature:");
    // Labels and dropdowns in one row with 5px and 10px gaps.
    py::object resilience_widget = widgets.attr("HBox")(rt::list(
        {resilience_feature_label, TxWidget.attr("margin_right")("5px"), resilience_feature,
         TxWidget.attr("margin_right")("5px"), level_label, TxWidget.attr("margin_right")("10px"), alpha_widgets}));
    // Only the chart row gets fix-img; the controls row does not.
    py::object resilience_all_inter = result_row(M, self, resilience_panel, resilience_psi, space_layout);
    resilience_all_inter.attr("add_class")("fix-img");
    return widgets.attr("VBox")(
        rt::list({resilience_widget, TxWidget.attr("margin_top")("10px"), resilience_all_inter}),
        py::arg("layout") = layout(widgets, {{"width", py::str("100%")}}));
  });

  // Draws once from the given feature and ratio, with no controls.
  c.def("resilience_static_panel", {"self", "sample_feature", "alpha"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    py::object fe = new_front_end(M, self);
    py::object space_layout = space_box(widgets, self);
    // Errors propagate here, refusals included, and nothing is stored.
    fe.attr("resilience")(a["sample_feature"]);
    // Stored only after the test has succeeded.
    py::setattr(self, "compare_api", fe);
    py::object resilience_panel = widgets.attr("Output")();
    rt::with(resilience_panel, [&](py::object) { fe.attr("resilience_perf")(); });
    py::object resilience_psi = widgets.attr("Output")();
    // alpha is passed as given; it need not be one of the dropdown's rounded ratios.
    rt::with(resilience_psi, [&](py::object) { fe.attr("resilience_psi")(a["alpha"]); });
    py::object resilience_all_inter = result_row(M, self, resilience_panel, resilience_psi, space_layout);
    resilience_all_inter.attr("add_class")("fix-img");
    return widgets.attr("VBox")(rt::list({resilience_all_inter}),
                                py::arg("layout") = layout(widgets, {{"width", py::str("100%")}}));
  });

  // ------------------------------------------------------------------------------------------
  // Tabs

  c.def("compare_all_panel", {"self"}, [M](rt::Args& a) -> py::object {
    // Called by run_comparison after the names, feature_lis and reg_model_list are stored.
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    py::object TxWidget = M.g("TxWidget");

    py::list diagnose_list;
    // This order is the build order, the order of the progress steps and the order of the toggle
    // buttons.
    for (const char* name : {"Accuracy", "Reliability", "Robustness", "Resilience"}) diagnose_list.append(py::str(name));

    // max is 4, one step for each view.
    py::object pro = widgets.attr("IntProgress")(**rt::kw({{"min", py::int_(0)},
                                                           {"max", py::int_(py::len(diagnose_list))},
                                                           {"description", py::str("Computing comparative statistics:")},
                                                           {"style", initial_style()}}));
    pro.attr("value") = py::int_(0);
    // The bar and the caption have their own areas so that each can be emptied without touching
    // the other.
    py::object progress_out = widgets.attr("Output")();
    py::object captain_out = widgets.attr("Output")();
    py::object progress_bar = widgets.attr("HBox")(
        rt::list({progress_out, TxWidget.attr("margin_right")("5px"), captain_out}),
        py::arg("layout") = layout(widgets, {{"align_items", py::str("center")}}));
    // Displayed in the caller's current area, which is all_out during a comparison.
    M.g("display")(widgets.attr("VBox")(rt::list({TxWidget.attr("margin_top")("5px"), progress_bar})));
    rt::with(progress_out, [&](py::object) { M.g("display")(pro); });

    // The bar and the caption leave when the work ends, also when a view fails; a failed run
    // leaves the panel's earlier front end in place.
    auto clear_progress = [&]() {
      // Both areas are emptied from inside, so only the bar and the caption disappear.
      rt::with(progress_out, [&](py::object) { M.g("clear_output")(); });
      rt::with(captain_out, [&](py::object) { M.g("clear_output")(); });
    };
    // Only compare_api is in this snapshot; run_comparison restores the rest of the panel.
    Saved before(self, {"compare_api"});
    py::object toggle_buttons, inter_out;
    try {
      py::object experiment = self.attr("experiment");
      py::object reg_model_list = self.attr("reg_model_list");
      // Set before any view is built: live views capture it through captured_front, and
      // accuracy_panel reads it directly.
      py::setattr(self, "compare_api",
                  M.g("CompareAPI")(py::arg("experiment") = experiment, py::arg("model") = reg_model_list));

      py::dict diagnose_dict;
      const std::string outer = "ModelRivalPanel.compare_all_panel";
      // Maps a tab name to its live view; an unknown name gives None.
      py::object select_diagnose_panel = rt::closure(
          M, outer, "select_diagnose_panel", {"panel_name"}, [self](rt::Args& b) -> py::object {
            py::object name = b["panel_name"];
            if (rt::eq(name, py::str("Robustness"))) return self.attr("robustness_panel")();
            if (rt::eq(name, py::str("Accuracy"))) return self.attr("accuracy_panel")();
            if (rt::eq(name, py::str("Resilience"))) return self.attr("resilience_panel")();
            if (rt::eq(name, py::str("Reliability"))) return self.attr("reliability_panel")();
            return py::none();
          });
      // The captured py::dict refers to the same dict the loop below fills, so the views built
      // later are visible to show_tab.
      py::object show_tab = rt::closure(M, outer, "show_tab", {"toggle"}, [M, diagnose_dict](rt::Args& b) -> py::object {
        py::object widgets = M.g("widgets");
        // The view built for the chosen name is shown in a Box with the inner-padding class;
        // switching tabs shows the stored view, not a new one.
        py::object show_int = widgets.attr("Box")(rt::list({diagnose_dict[b["toggle"]]}));
        show_int.attr("add_class")("inner-padding");
        M.g("display")(show_int);
        return py::none();
      });

      // Each live view runs its first tests while it is built, so a failing test or view shows up
      // during this loop.
      for (py::handle name : diagnose_list) {
        rt::with(captain_out, [&](py::object) {
          // The caption is replaced, for example by "Calculating Reliability.." for the second
          // step.
          M.g("clear_output")();
          M.g("display")(widgets.attr("HTML")(py::str("<p>Calculating {}..</p>").attr("format")(name)));
        });
        diagnose_dict[name] = select_diagnose_panel(name);
        // After the second view the bar shows 2 of 4.
        pro.attr("value") = add(pro.attr("value"), py::int_(1));
      }

      // The first option, Accuracy, is selected from the start.
      toggle_buttons = widgets.attr("ToggleButtons")(**rt::kw({{"options", diagnose_list},
                                                               {"description", py::str("")},
                                                               {"disabled", py::bool_(false)},
                                                               {"button_style", py::str("")}}));
      py::dict controls;
      controls["toggle"] = toggle_buttons;
      // interactive_output runs show_tab once on creation, so the Accuracy view is shown at once.
      inter_out = widgets.attr("interactive_output")(show_tab, controls);
    } catch (...) {
      try {
        // A failure while cleaning up is dropped, so the error that stopped the comparison is the
        // one re-raised.
        clear_progress();
        // Puts back the earlier front end, or removes compare_api if there was none before.
        before.restore();
      } catch (...) {
        // the error that stopped the comparison is the one to show
      }
      throw;
    }
    // Reached only on success; the failure path cleaned up above.
    clear_progress();
    // The tab selector above the area of the chosen view.
    return widgets.attr("VBox")(rt::list({toggle_buttons, inter_out}));
  });

  // ------------------------------------------------------------------------------------------
  // Entry points

  c.def("rival_panel", {"self"}, [M](rt::Args& a) -> py::object {
    // Builds the chooser card; no comparison runs until the Compare button is pressed.
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    py::object TxWidget = M.g("TxWidget");
    // Holds the tabs, or the error, of the latest comparison; run_comparison empties it each time.
    py::object all_out = widgets.attr("Output")();

    // The options are the names registered when rival_panel is called; a model registered later
    // appears only in a newly built panel.
    auto make_drop = [&]() {
      py::list options;
      options.append(py::str(kSelect));
      for (py::handle name : py::list(self.attr("experiment").attr("registered_pipeline").attr("keys")()))
        options.append(name);
      return widgets.attr("Dropdown")(**rt::kw({{"options", options},
                                                {"value", py::str(kSelect)},
                                                {"disabled", py::bool_(false)},
                                                {"style", initial_style()},
                                                {"layout", layout(widgets, {{"width", py::str("30%")}})}}));
    };
    // Three independent dropdowns, each starting at the placeholder.
    py::object model1_drop = make_drop();
    py::object model2_drop = make_drop();
    py::object model3_drop = make_drop();

    // The values are read at click time. Fewer than two chosen names does nothing, with no
    // message.
    py::object model_compare_all = rt::closure(
        M, "ModelRivalPanel.rival_panel", "model_compare_all", {"b"},
        [M, self, all_out, model1_drop, model2_drop, model3_drop](rt::Args&) -> py::object {
          py::object m1 = model1_drop.attr("value");
          py::object m2 = model2_drop.attr("value");
          py::object m3 = model3_drop.attr("value");
          if (too_few(m1, m2, m3)) return py::none();
          // Runs in all_out, so its clear_output, progress bar and tabs all land in that area.
          rt::with(all_out, [&](py::object) { run_comparison(M, self, m1, m2, m3); });
          return py::none();
        });

    // Styled with the "danger" button style and the pbtn class below.
    py::object comp_button = widgets.attr("Button")(**rt::kw({{"description", py::str("Compare")},
                                                              {"button_style", py::str("danger")},
                                                              {"layout", layout(widgets, {{"width", py::str("20%")}})}}));
    comp_button.attr("add_class")("pbtn");
    // Each click calls model_compare_all with the button as its b argument.
    comp_button.attr("on_click")(model_compare_all);

    py::object model_widget = widgets.attr("HBox")(
        rt::list({model1_drop, model2_drop, model3_drop, TxWidget.attr("margin_right")("20px"), comp_button}),
        py::arg("layout") = layout(widgets, {{"align_items", py::str("center")}}));
    // The chooser row, a 10px gap and the results area, with the card class.
    py::object compare_all = widgets.attr("VBox")(rt::list({model_widget, TxWidget.attr("margin_top")("10px"), all_out}));
    compare_all.attr("add_class")("card");
    return compare_all;
  });

  // The names default to the placeholder, so two of them must be given for a comparison to run.
  c.def("compare_high_code_panel",
        {"self", P("model1", py::str(kSelect)), P("model2", py::str(kSelect)), P("model3", py::str(kSelect))},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::object widgets = M.g("widgets");
          py::object all_out = widgets.attr("Output")();
          py::object m1 = a["model1"], m2 = a["model2"], m3 = a["model3"];
          // With fewer than two chosen names, None is returned and no card is built.
          if (too_few(m1, m2, m3)) return py::none();
          // The comparison runs immediately inside this card's own area, before the card is
          // returned.
          rt::with(all_out, [&](py::object) { run_comparison(M, self, m1, m2, m3); });
          // The returned card holds only the results area, with no chooser.
          py::object card = widgets.attr("VBox")(rt::list({all_out}));
          card.attr("add_class")("card");
          return card;
        });

  // Completes ModelRivalPanel after all its methods are defined.
  c.finish();
}
