// tarvex.dashboard.rival_panel: the comparison dashboard, ModelRivalPanel.
//
// ModelRivalPanel compares two or three registered models of an experiment on accuracy,
// reliability, robustness and resilience. It computes nothing itself: every chart is drawn by a
// CompareAPI front end into the output area that is current when the call runs.
//
// A comparison stores the chosen names and its front end on the panel (the one-shot views compare
// the stored names), but each view keeps the front end it was built with: a later comparison or
// one-shot view never changes what an earlier card draws. The tabs of a comparison draw with the
// comparison's front end (one view of each kind, so their tests never mix); a live view built by a
// call of its own draws with a front end of its own, a copy of the panel's (the same models, the
// results of its tests its own) or, before any comparison, a new one over the stored names.
// Nothing is stored when a comparison fails. A front end refusing the settings of a live view (a
// ValueError) is shown as a message in the area of the refused call, and the chart that depends on
// that call is cleared; every other error of a live view is shown in its own area by the notebook's
// Output, as a cell's error is.
//
// The class is assembled in rival_panel_module.cpp; each view is defined in a file of its own, the
// pieces they share in view_parts.cpp and front_end.cpp.
#pragma once

#include <functional>
#include <utility>

#include "rt.hpp"
#include "ui.hpp"

namespace rival_panel {
namespace py = pybind11;

// The methods of each view, in source order.
void define_accuracy_view(const rt::Module& M, rt::Class& c);     // accuracy_view.cpp
void define_robustness_view(const rt::Module& M, rt::Class& c);   // robustness_view.cpp
void define_reliability_view(const rt::Module& M, rt::Class& c);  // reliability_view.cpp
void define_resilience_view(const rt::Module& M, rt::Class& c);   // resilience_view.cpp
void define_tabs_view(const rt::Module& M, rt::Class& c);         // tabs_view.cpp: compare_all_panel
void define_chooser_view(const rt::Module& M, rt::Class& c);      // chooser_view.cpp: the entry points

// The view of each tab, drawn with the front end `fe` (compare_all_panel gives each the comparison's).
py::object accuracy_view(const rt::Module& M, py::object self, py::object fe);
py::object live_robustness_view(const rt::Module& M, py::object self, py::object fe);
py::object live_reliability_view(const rt::Module& M, py::object self, py::object fe);
py::object live_resilience_view(const rt::Module& M, py::object self, py::object fe);

// ---------------------------------------------------------------------------------------------
// Layout pieces shared by the views (view_parts.cpp)

// The result row: left chart, 30px gap, right chart, and a spacer as wide as the panel's space_size.
py::object result_row(const rt::Module& M, py::object self, py::object left, py::object right);
// Where a view carries the "fix-img" class: on its result row or on the whole view.
enum class FixImg { Row, View };
// The view of two charts shared by a live view and its one-shot twin, as wide as the panel: the
// controls of the live view (null for the one-shot one), a 10px margin, then the result row.
py::object charts_view(const rt::Module& M, py::object self, py::object controls, py::object left, py::object right,
                       FixImg fix_img);
// The nine worst-sample ratios 0.1 .. 0.9 as numpy scalars (rounding takes the noise off 3 * 0.1).
py::list ratio_list(const rt::Module& M);
// A dropdown of a view's controls, `width` wide; `styled` gives it the initial description style.
py::object control_dropdown(const rt::Module& M, py::object options, py::object value, bool styled, const char* width);
// A control with its caption (the first of `kids`) before it, kept together on one line: the
// caption keeps its one line of text and the control its width.
py::object labelled(const rt::Module& M, py::list kids);
// The controls row of a view: captioned controls side by side, wrapping onto further lines in a
// narrow window rather than scrolling sideways.
py::object controls_row(const rt::Module& M, py::list kids);

// ---------------------------------------------------------------------------------------------
// Front ends (front_end.cpp)

// A new CompareAPI over the chosen ones of the three stored names (the one-shot views). It is not
// stored yet: a one-shot view stores it once its test call has succeeded.
py::object new_front_end(const rt::Module& M, py::object self);
// The front end of a live view built by a call of its own: a copy of the panel's, or, before any
// comparison, a new one over the chosen ones of the stored names.
py::object own_front_end(const rt::Module& M, py::object self);

// The two charts of a one-shot view: a new front end's test call and, once it has succeeded and the
// front end is stored as the panel's, the left and the right chart, each drawn once in an area of its
// own. Returns the two areas.
std::pair<py::object, py::object> one_shot_charts(const rt::Module& M, py::object self,
                                                  const std::function<void(py::object)>& test,
                                                  const std::function<void(py::object)>& left,
                                                  const std::function<void(py::object)>& right);

// Shared by the two charts of a live view: whether the right-hand chart has a result of the
// left-hand test call to draw from. False while the last test call failed or was refused.
struct TestState {
  bool ok = false;
};

// The left-hand chart of a live view: the front end's test call, then the chart drawn from it. A
// refused call (ValueError) shows as one message in the current area; `state` records whether the
// test call succeeded.
void test_then_draw(const rt::Module& M, TestState& state, const std::function<void()>& test,
                    const std::function<void()>& draw);
// The right-hand chart of a live view, drawn from the last test call; its area is emptied when that
// call failed.
void draw_from_test(const rt::Module& M, const TestState& state, const std::function<void()>& draw);

}  // namespace rival_panel
