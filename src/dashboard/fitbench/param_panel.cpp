// ModelParameterPanel: one model's parameter table rendered as input widgets, either as the
// training form (train_panel) or as the tuning range form (tune_panel). The panel keeps no widget:
// each form is new and handed whole to the caller, which reads the user's entries back through the
// `value` of the returned widgets.
#include "fitbench.hpp"
#include "ui.hpp"

namespace fitbench {
namespace {

using rt::P;
using ui::initial_style;
using ui::layout;
using ui::W;

py::object item(py::handle seq, long i) { return py::reinterpret_borrow<py::object>(seq)[py::int_(i)]; }

// widget_render(lis, describe): one input widget for a spec [kind, args, ...], None for another kind.
py::object render(const rt::Module& M, py::handle lis, py::handle describe_) {
  py::object kind = item(lis, 0);
  py::object describe = py::reinterpret_borrow<py::object>(describe_);
  const char* cls = nullptr;
  for (const char* k : {"BoundedIntText", "Text", "BoundedFloatText", "Dropdown"}) {
    if (rt::eq(kind, py::str(k))) {
      cls = k;
      break;
    }
  }
  if (!cls) return py::none();
  py::object args = item(lis, 1);
  std::string c(cls);
  py::dict k;
  if (c == "BoundedIntText" || c == "BoundedFloatText") {
    k = rt::kw({{"value", item(args, 0)}, {"min", item(args, 1)}, {"max", item(args, 2)}});
  } else if (c == "Text") {
    k = rt::kw({{"value", item(args, 0)}, {"placeholder", item(args, 1)}});
  } else {
    k = rt::kw({{"options", item(args, 1)}, {"value", item(args, 0)}});
  }
  k["disabled"] = false;
  k["description"] = describe;
  k["style"] = initial_style();
  k["layout"] = layout(M, {{"width", "auto"}});
  return W(M, cls)(**k);
}

// One of the family rows of the tuning form: label box, then the text field itself. The label box is
// never narrower than its caption; the field shrinks instead.
py::object family_row(const rt::Module& M, py::object label, py::object field) {
  py::object label_box =
      W(M, "Box")(rt::list({label}), py::arg("layout") = layout(M, {{"width", "32%"}, {"min_width", "fit-content"}}));
  return W(M, "HBox")(rt::list({label_box, field}), py::arg("layout") = layout(M, {{"align_items", "center"}}));
}

py::object family_text(const rt::Module& M, const char* value) {
  return W(M, "Text")(**rt::kw({{"value", py::str(value)},
                                {"placeholder", "[20,]; [40,40]..."},
                                {"disabled", false},
                                {"style", initial_style()},
                                {"layout", layout(M, {{"width", "90%"}})}}));
}

// The training form (train_panel): the model-name row over a caption and an input per offered
// (labelled) parameter. Returns (form, name field, {label: input}).
py::object train_form(const rt::Module& M, py::object self) {
  py::object name_caption = W(M, "HTML")("Model name:");
  py::object name_field = W(M, "Text")(**rt::kw({{"value", py::getattr(self, "model_name")},
                                                 {"placeholder", "Input name"},
                                                 {"style", initial_style()},
                                                 {"disabled", false},
                                                 {"layout", layout(M, {{"width", "65%"}})}}));
  py::object caption_box = W(M, "Box")(rt::list({name_caption}), py::arg("layout") = layout(M, {{"width", "155px"}}));
  py::object name_row =
      W(M, "HBox")(rt::list({caption_box, name_field}), py::arg("layout") = layout(M, {{"width", "99%"}}));

  py::dict inputs;
  py::list rows;   // one row per offered parameter: its caption on the line of its input
  py::dict named;  // label -> the parameter offered under it
  py::object widget_render = py::getattr(self, "widget_render");
  for (py::handle pair : py::getattr(self, "parameter_dict").attr("items")()) {
    std::vector<py::object> kv = rt::unpack(pair, 2);
    py::object spec = kv[1];
    py::object label = item(spec, 2);
    if (rt::eq(label, py::str(""))) continue;
    // The form is read back by label: a second parameter under one label would hide the first
    // one's widget and hand the shown value to both.
    if (named.contains(label))
      rt::raise_value_error(
          rt::format("The parameters {!r} and {!r} have the same label {!r}: give each offered "
                     "parameter a label of its own",
                     named[label], kv[0], label));
    named[label] = kv[0];
    py::object caption = W(M, "HTML")(label + py::str(":"));
    py::object input = widget_render(spec, py::str(""));
    inputs[label] = input;
    py::object caption_cell = W(M, "VBox")(rt::list({caption}), py::arg("layout") = layout(M, {{"width", "155px"}}));
    py::object input_cell = W(M, "VBox")(rt::list({input}), py::arg("layout") = layout(M, {{"width", "65%"}}));
    rows.append(W(M, "HBox")(rt::list({caption_cell, input_cell}),
                             py::arg("layout") = layout(M, {{"width", "100%"}, {"align_items", "center"}})));
  }
  py::object rows_box = W(M, "VBox")(rows, py::arg("layout") = layout(M, {{"width", "99%"}}));
  py::object title = W(M, "HTML")("<h4 style='margin: 10px 0px;'>Customize Model</h4>");
  py::object divider = ui::divider(M);
  py::object content =
      W(M, "Box")(rt::list({name_row, divider, rows_box}),
                  py::arg("layout") = layout(M, {{"display", "flex"}, {"flex_flow", "column"}, {"width", "auto"}}));
  content.attr("add_class")("inner-card");
  py::object all =
      W(M, "Box")(rt::list({title, content}),
                  py::arg("layout") = layout(M, {{"display", "flex"}, {"flex_flow", "column"}, {"width", "100%"}}));
  return py::make_tuple(all, name_field, inputs);
}

// The tuning range form (tune_panel): a Max and a Min input per parameter, plus the candidate texts
// of the GAMINet (model_sig 1) or ReluDNN (model_sig 2) family. Returns (form, {name: Max input},
// {name: Min input}, family texts...).
py::object tune_form(const rt::Module& M, py::object self, py::object model_sig) {
  py::object title = W(M, "HTML")("<h4>Hyperparameter Configuration:</h4>");
  py::dict up, down;
  py::list params_row;
  py::object widget_render = py::getattr(self, "widget_render");
  for (py::handle pair : py::getattr(self, "parameter_dict").attr("items")()) {
    std::vector<py::object> kv = rt::unpack(pair, 2);
    py::object name = kv[0], specs = kv[1];
    py::object label = W(M, "HTML")(rt::format("<p>{}:</p>", name));
    py::object hi = widget_render(item(specs, 1), py::str("Max:"));
    up[name] = hi;
    py::object lo = widget_render(item(specs, 0), py::str("Min:"));
    down[name] = lo;
    // The row fits its box without scrolling sideways: the label box is never narrower than the
    // parameter's name, and the two inputs fill their boxes exactly (full width, no side margins),
    // so they shrink with the row instead of keeping the width of their own text.
    py::object label_box =
        W(M, "Box")(rt::list({label}), py::arg("layout") = layout(M, {{"width", "28%"}, {"min_width", "fit-content"}}));
    py::object hi_box = W(M, "Box")(rt::list({hi}), py::arg("layout") = layout(M, {{"width", "41%"}}));
    py::object lo_box = W(M, "Box")(rt::list({lo}), py::arg("layout") = layout(M, {{"width", "41%"}}));
    for (py::object bound : {hi, lo}) {
      py::object bound_layout = bound.attr("layout");
      py::setattr(bound_layout, "width", py::str("100%"));
      py::setattr(bound_layout, "margin", py::str("var(--jp-widgets-margin) 0"));
    }
    params_row.append(W(M, "HBox")(rt::list({label_box, hi_box, lo_box}),
                                   py::arg("layout") = layout(M, {{"align_items", "center"}})));
  }

  py::list rows;
  for (py::handle r : params_row) rows.append(r);
  py::object config_box;
  auto finish = [&]() {
    py::object box = W(M, "VBox")(rows);
    box.attr("add_class")("inner-card");
    // Beside the search settings while both fit at 300px; under them, as wide as the card, when not.
    config_box = W(M, "Box")(rt::list({title, box}), py::arg("layout") = layout(M, {{"display", "flex"},
                                                                                    {"flex_flow", "column"},
                                                                                    {"width", "50%"},
                                                                                    {"min_width", "300px"},
                                                                                    {"flex", "1 1 auto"}}));
  };
  if (rt::eq(model_sig, py::int_(1))) {
    py::object main_label = W(M, "HTML")("<p>Subnet1_size:</p>");
    py::object inter_label = W(M, "HTML")("<p>Subnet2_size:</p>");
    py::object main_field = family_text(M, "[20, ]; [40, 40]; [100, 100]");
    py::object inter_field = family_text(M, "[20, ]; [40, 40]");
    rows.append(family_row(M, main_label, main_field));
    rows.append(family_row(M, inter_label, inter_field));
    finish();
    return py::make_tuple(config_box, up, down, main_field, inter_field);
  }
  if (rt::eq(model_sig, py::int_(2))) {
    py::object layer_label = W(M, "HTML")("<p>Layer_sizes:</p>");
    py::object layer_field = family_text(M, "[20, ]; [40, 40]; [100, 100]");
    rows.append(family_row(M, layer_label, layer_field));
    finish();
    return py::make_tuple(config_box, up, down, layer_field);
  }
  finish();
  return py::make_tuple(config_box, up, down);
}

}  // namespace

void define_parameter_panel(const rt::Module& M) {
  rt::Class c(M, "ModelParameterPanel");

  py::dict shared_parameter_dict;
  c.def("__init__", {"self", P("model_name", py::str("")), P("parameter_dict", shared_parameter_dict)},
        [](py::object self, py::object model_name, py::object parameter_dict) {
          py::setattr(self, "model_name", model_name);
          py::setattr(self, "parameter_dict", parameter_dict);
        });

  c.def("widget_render", {"self", "lis", "describe"},
        [M](py::object /*self*/, py::object lis, py::object describe) { return render(M, lis, describe); });

  c.def("train_panel", {"self"}, [M](py::object self) { return train_form(M, self); });
  c.def("tune_panel", {"self", P("model_sig", py::int_(0))},
        [M](py::object self, py::object model_sig) { return tune_form(M, self, model_sig); });

  c.finish();
}

}  // namespace fitbench
