// ModelParameterPanel: one model's parameter table rendered as input widgets, either as the
// training form (train_panel) or as the tuning range form (tune_panel). The panel keeps no widget:
// each form is new and handed whole to the caller, which reads the user's entries back through the
// `value` of the returned widgets.
#include "fitbench.hpp"
#include "panel_util.hpp"

namespace fitbench {
namespace {

using pu::initial_style;
using pu::layout;
using pu::W;
using rt::P;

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
  if (c == "BoundedIntText" || c == "BoundedFloatText") {
    py::object value = item(args, 0), lo = item(args, 1), hi = item(args, 2);
    return W(M, cls)(**rt::kw({{"value", value},
                               {"min", lo},
                               {"max", hi},
                               {"disabled", py::bool_(false)},
                               {"description", describe},
                               {"style", initial_style()},
                               {"layout", layout(M, {{"width", py::str("auto")}})}}));
  }
  if (c == "Text") {
    py::object value = item(args, 0), placeholder = item(args, 1);
    return W(M, cls)(**rt::kw({{"value", value},
                               {"placeholder", placeholder},
                               {"disabled", py::bool_(false)},
                               {"description", describe},
                               {"style", initial_style()},
                               {"layout", layout(M, {{"width", py::str("auto")}})}}));
  }
  py::object options = item(args, 1), value = item(args, 0);
  return W(M, cls)(**rt::kw({{"options", options},
                             {"value", value},
                             {"disabled", py::bool_(false)},
                             {"description", describe},
                             {"style", initial_style()},
                             {"layout", layout(M, {{"width", py::str("auto")}})}}));
}

py::list values_of(py::dict d) {
  py::list l;
  for (auto kv : d) l.append(kv.second);
  return l;
}

// One of the family rows of the tuning form: label box, then the text field itself.
py::object family_row(const rt::Module& M, py::object label, py::object field) {
  py::object label_box = W(M, "Box")(rt::list({label}), py::arg("layout") = layout(M, {{"width", py::str("32%")}}));
  return W(M, "HBox")(rt::list({label_box, field}), py::arg("layout") = layout(M, {{"align_items", py::str("center")}}));
}

py::object family_text(const rt::Module& M, const char* value) {
  return W(M, "Text")(**rt::kw({{"value", py::str(value)},
                                {"placeholder", py::str("[20,]; [40,40]...")},
                                {"disabled", py::bool_(false)},
                                {"style", initial_style()},
                                {"layout", layout(M, {{"width", py::str("90%")}})}}));
}

}  // namespace

void define_parameter_panel(const rt::Module& M) {
  rt::Class c(M, "ModelParameterPanel");

  py::dict shared_parameter_dict;
  c.def("__init__", {"self", P("model_name", py::str("")), P("parameter_dict", shared_parameter_dict)},
        [](rt::Args& a) -> py::object {
          py::setattr(a.self(), "model_name", a["model_name"]);
          py::setattr(a.self(), "parameter_dict", a["parameter_dict"]);
          return py::none();
        });

  c.def("widget_render", {"self", "lis", "describe"},
        [M](rt::Args& a) -> py::object { return render(M, a["lis"], a["describe"]); });

  c.def("train_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object name_caption = W(M, "HTML")("Model name:");
    py::object name_field = W(M, "Text")(**rt::kw({{"value", py::getattr(self, "model_name")},
                                                  {"placeholder", py::str("Input name")},
                                                  {"style", initial_style()},
                                                  {"disabled", py::bool_(false)},
                                                  {"layout", layout(M, {{"width", py::str("65%")}})}}));
    py::object caption_box = W(M, "Box")(rt::list({name_caption}), py::arg("layout") = layout(M, {{"width", py::str("155px")}}));
    py::object name_row = W(M, "HBox")(rt::list({caption_box, name_field}),
                                       py::arg("layout") = layout(M, {{"width", py::str("99%")}}));

    py::dict captions, inputs;
    py::dict named;  // label -> the parameter offered under it
    py::object widget_render = py::getattr(self, "widget_render");
    for (py::handle pair : py::getattr(self, "parameter_dict").attr("items")()) {
      std::vector<py::object> kv = pu::unpack(pair, 2);
      py::object spec = kv[1];
      py::object label = item(spec, 2);
      if (rt::eq(label, py::str(""))) continue;
      // The form is read back by label: a second parameter under one label would hide the first
      // one's widget and hand the shown value to both.
      if (named.contains(label))
        rt::raise_value_error(rt::format("The parameters {!r} and {!r} have the same label {!r}: give each offered "
                                         "parameter a label of its own",
                                         named[label], kv[0], label));
      named[label] = kv[0];
      captions[label] = W(M, "HTML")(label + py::str(":"));
      inputs[label] = widget_render(spec, py::str(""));
    }
    py::object label_col = W(M, "VBox")(values_of(captions), py::arg("layout") = layout(M, {{"width", py::str("155px")}}));
    py::object input_col = W(M, "VBox")(values_of(inputs), py::arg("layout") = layout(M, {{"width", py::str("65%")}}));
    py::object rows = W(M, "HBox")(rt::list({label_col, input_col}), py::arg("layout") = layout(M, {{"width", py::str("99%")}}));
    py::object title = W(M, "HTML")("<h4 style='margin: 10px 0px;'>Customize Model</h4>");
    py::object divider = M.g("TxWidget").attr("divider")();
    py::object content = W(M, "Box")(rt::list({name_row, divider, rows}),
                                     py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                    {"flex_flow", py::str("column")},
                                                                    {"width", py::str("auto")}}));
    content.attr("add_class")("inner-card");
    py::object all = W(M, "Box")(rt::list({title, content}),
                                 py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                {"flex_flow", py::str("column")},
                                                                {"width", py::str("100%")}}));
    return py::make_tuple(all, name_field, inputs);
  });

  c.def("tune_panel", {"self", P("model_sig", py::int_(0))}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object model_sig = a["model_sig"];
    py::object title = W(M, "HTML")("<h4>Hyperparameter Configuration:</h4>");
    py::dict up, down;
    py::list params_row;
    py::object widget_render = py::getattr(self, "widget_render");
    for (py::handle pair : py::getattr(self, "parameter_dict").attr("items")()) {
      std::vector<py::object> kv = pu::unpack(pair, 2);
      py::object name = kv[0], specs = kv[1];
      py::object label = W(M, "HTML")(rt::format("<p>{}:</p>", name));
      py::object hi = widget_render(item(specs, 1), py::str("Max:"));
      up[name] = hi;
      py::object lo = widget_render(item(specs, 0), py::str("Min:"));
      down[name] = lo;
      py::object label_box = W(M, "Box")(rt::list({label}), py::arg("layout") = layout(M, {{"width", py::str("28%")}}));
      py::object hi_box = W(M, "Box")(rt::list({hi}), py::arg("layout") = layout(M, {{"width", py::str("41%")}}));
      py::object lo_box = W(M, "Box")(rt::list({lo}), py::arg("layout") = layout(M, {{"width", py::str("41%")}}));
      params_row.append(W(M, "HBox")(rt::list({label_box, hi_box, lo_box}),
                                     py::arg("layout") = layout(M, {{"align_items", py::str("center")}})));
    }

    py::list rows;
    for (py::handle r : params_row) rows.append(r);
    py::object result;
    py::object config_box;
    auto finish = [&]() {
      py::object box = W(M, "VBox")(rows);
      box.attr("add_class")("inner-card");
      config_box = W(M, "Box")(rt::list({title, box}), py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                                   {"flex_flow", py::str("column")},
                                                                                   {"width", py::str("50%")}}));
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
  });

  c.finish();
}

}  // namespace fitbench
