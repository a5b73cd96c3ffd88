// The CompareAPI front ends of ModelRivalPanel's views, and how a live view calls its front end.
#include "rival_panel.hpp"

namespace rival_panel {
namespace {

// Whether a stored model name is a choice: neither the constructor's "" nor the placeholder.
bool is_chosen(py::handle name) { return !rt::eq(name, py::str("")) && !rt::eq(name, py::str(ui::kSelectModel)); }

// Runs one front-end call in the current output area. A ValueError is the front end refusing the
// settings: it is shown there as one message instead of a traceback, and false is returned. Other
// errors propagate.
bool unless_refused(const rt::Module& M, const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError)) throw;
    M.g("display")(ui::notification(M, py::str(e.value())));
    return false;
  }
}

}  // namespace

py::object new_front_end(const rt::Module& M, py::object self) {
  py::object experiment = self.attr("experiment");
  py::list names;
  for (const char* attr : {"model1", "model2", "model3"}) {
    py::object name = self.attr(attr);
    if (is_chosen(name)) names.append(name);
  }
  return M.g("CompareAPI")(py::arg("experiment") = experiment, py::arg("model") = names);
}

py::object own_front_end(const rt::Module& M, py::object self) {
  py::object panel_api = py::getattr(self, "compare_api", py::none());
  if (panel_api.is_none()) return new_front_end(M, self);
  // A copy keeps the models of the panel's comparison; what its tests compute stays on the copy.
  return py::module_::import("copy").attr("copy")(panel_api);
}

std::pair<py::object, py::object> one_shot_charts(const rt::Module& M, py::object self,
                                                  const std::function<void(py::object)>& test,
                                                  const std::function<void(py::object)>& left,
                                                  const std::function<void(py::object)>& right) {
  py::object fe = new_front_end(M, self);
  test(fe);
  py::setattr(self, "compare_api", fe);
  py::object left_area = ui::output(M);
  rt::with(left_area, [&](py::object) { left(fe); });
  py::object right_area = ui::output(M);
  rt::with(right_area, [&](py::object) { right(fe); });
  return {left_area, right_area};
}

void test_then_draw(const rt::Module& M, TestState& state, const std::function<void()>& test,
                    const std::function<void()>& draw) {
  state.ok = false;
  if (!unless_refused(M, test)) return;
  state.ok = true;
  unless_refused(M, draw);
}

void draw_from_test(const rt::Module& M, const TestState& state, const std::function<void()>& draw) {
  if (!state.ok) {
    // The binding's own clear waits for new output, which would leave the earlier chart in place.
    M.g("clear_output")();
    return;
  }
  unless_refused(M, draw);
}

}  // namespace rival_panel
