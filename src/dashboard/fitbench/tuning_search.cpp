// The search space of a tuning run, read from the range form of the model's family.
#include <utility>

#include "tuning.hpp"

namespace fitbench {
namespace tuning {
namespace {

// A candidate text of the range form: candidates separated by ";", each a literal of layer widths
// such as "[40, 40]" or "20". Pieces are read as literals only (never executed as code); leading
// blanks and tabs are skipped. An empty text, an empty piece, a piece that is not a literal and a
// literal that is not a width or a non-empty list of widths are refused, naming the form's row
// (`field`) and the candidate, so that no search runs whose every trial would fail.
py::list parse_candidates(py::handle text, const char* field) {
  const std::string how = "; write the candidates separated by ';', for example [20, ]; [40, 40]";
  const std::string widths_how =
      "; write each candidate as a whole number above 0 or a list of them, separated by ';', for example "
      "[20, ]; [40, 40]";
  py::object literal_eval = py::module_::import("ast").attr("literal_eval");
  py::list pieces = py::reinterpret_borrow<py::object>(text).attr("split")(";");
  py::list out;
  for (py::handle piece : pieces) {
    py::object s = py::reinterpret_borrow<py::object>(piece).attr("strip")();
    if (py::len(s) == 0) {
      if (py::len(pieces) == 1) refuse(std::string(field) + ": no candidate is given" + how + ".");
      refuse(std::string(field) + ": one candidate is empty (a ';' too many?)" + how + ".");
    }
    py::object candidate;
    try {
      candidate = literal_eval(py::reinterpret_borrow<py::object>(piece).attr("lstrip")(" \t"));
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_SyntaxError) && !e.matches(PyExc_TypeError)) throw;
      refuse(std::string(field) + ": cannot read the candidate " + text_of(py::repr(s)) + how + ".");
    }
    std::string why = widths_problem(candidate, [](py::handle v) { return text_of(py::repr(v)); });
    if (!why.empty()) {
      refuse(std::string(field) + ": cannot use the candidate " + text_of(py::repr(s)) + ": " + why + widths_how + ".");
    }
    out.append(candidate);
  }
  return out;
}

// The Min and Max values of one parameter row; Min above Max is refused, equal bounds are one value.
std::pair<py::object, py::object> bounds_of(py::handle down, py::handle up, const char* param) {
  py::object low = py::reinterpret_borrow<py::object>(down)[param].attr("value");
  py::object high = py::reinterpret_borrow<py::object>(up)[param].attr("value");
  if (low > high)
    refuse(std::string(param) + ": Min " + text_of(low) + " is above Max " + text_of(high) +
           "; set Min at or below Max.");
  return {low, high};
}

// list(range(low, high + 1))
py::list integer_candidates(const rt::Module& M, py::object low, py::object high) {
  return py::list(M.g("range")(low, rt::add(high, py::int_(1))));
}

}  // namespace

Family family_of(const std::string& cls) {
  if (cls == "GAMINetRegressor" || cls == "GAMINetClassifier") return Family::GAMINet;
  if (cls == "ExplainableBoostingRegressor" || cls == "ExplainableBoostingClassifier") return Family::EBM;
  if (cls == "ReluDNNRegressor" || cls == "ReluDNNClassifier") return Family::ReluDNN;
  return Family::None;
}

std::string estimator_class(py::handle self, py::handle model) {
  py::object record = py::getattr(py::getattr(self, "experiment"), "custom_model_dict")[model];
  py::object est = py::getattr(record["pipeline"], "estimator");
  return py::str(rt::type_of(est).attr("__name__"));
}

std::string text_of(py::handle o) { return py::str(o); }

Form form_of(py::handle self) {
  auto get = [&](const char* n) { return py::getattr(self, n, py::none()); };
  return {get("model_up_config"),           get("model_down_config"), get("subnet_main_config"),
          get("subnet_interaction_config"), get("layer_size_config"), get("tuning_name")};
}

py::dict search_space(const rt::Module& M, py::handle self, py::handle model, const Form& f) {
  py::dict space;
  switch (family_of(estimator_class(self, model))) {
    case Family::GAMINet: {
      py::list main_sub = parse_candidates(f.main.attr("value"), "Subnet1_size");
      py::list inter_sub = parse_candidates(f.inter.attr("value"), "Subnet2_size");
      auto b = bounds_of(f.down, f.up, "n_interactions");
      space["interact_num"] = rt::kw({{"Type", "integer"}, {"Mapping", integer_candidates(M, b.first, b.second)}});
      space["subnet_size_main_effect"] = rt::kw({{"Type", "categorical"}, {"Mapping", main_sub}});
      space["subnet_size_interaction"] = rt::kw({{"Type", "categorical"}, {"Mapping", inter_sub}});
      break;
    }
    case Family::EBM: {
      auto b = bounds_of(f.down, f.up, "n_interactions");
      space["interactions"] = rt::kw({{"Type", "integer"}, {"Mapping", integer_candidates(M, b.first, b.second)}});
      break;
    }
    case Family::ReluDNN: {
      py::list layer_size = parse_candidates(f.layers.attr("value"), "Layer_sizes");
      auto b = bounds_of(f.down, f.up, "L1_regularization");
      py::object identity = rt::closure(M, "ModelTuningPanel.tune_register_panel.<locals>.tune_data_f", "<lambda>",
                                        {"x"}, [](py::object x) { return x; });
      space["l1_reg"] =
          rt::kw({{"Type", "continuous"}, {"Range", rt::list({b.first, b.second})}, {"Wrapper", identity}});
      space["hidden_layer_sizes"] = rt::kw({{"Type", "categorical"}, {"Mapping", layer_size}});
      break;
    }
    case Family::None:
      refuse("Model '" + text_of(model) +
             "' cannot be tuned here: only GAMINet, ExplainableBoosting and ReluDNN models have search ranges.");
  }
  return space;
}

}  // namespace tuning
}  // namespace fitbench
