// Widget helpers shared by the dashboards (scout_panel, reason_panel, rival_panel, fitbench).
//
// Every library name (widgets, display, clear_output, TxWidget) is looked up in the calling module's
// namespace when a helper runs, as the module body itself does, so that a test patching one of them
// in a dashboard module sees its patch here too.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "rt.hpp"

namespace ui {
namespace py = pybind11;

// The first entry of every model chooser: no model is chosen yet.
inline constexpr const char* kSelectModel = "Select Model";

// ---------------------------------------------------------------------------------------------
// Widgets

// widgets.<cls> of the module namespace.
inline py::object W(const rt::Module& M, const char* cls) { return M.g("widgets").attr(cls); }

// widgets.Layout(**items), keywords in the given order.
inline py::object layout(const rt::Module& M, std::initializer_list<rt::KwItem> items) {
  return W(M, "Layout")(**rt::kw(items));
}

// A new {"description_width": "initial"}: a description as wide as its text.
inline py::dict initial_style() { return rt::kw({{"description_width", "initial"}}); }

// widgets.<kind>(kids, layout=lay) for kind "Box", "HBox" or "VBox".
inline py::object box(const rt::Module& M, const char* kind, py::list kids, py::object lay) {
  return W(M, kind)(kids, py::arg("layout") = lay);
}

// A Box without children: a spacer of the given layout.
inline py::object spacer(const rt::Module& M, py::object lay) { return W(M, "Box")(py::arg("layout") = lay); }

// widgets.HTML(text)
inline py::object html(const rt::Module& M, rt::Value text) { return W(M, "HTML")(text.object()); }

// widgets.Output()
inline py::object output(const rt::Module& M) { return W(M, "Output")(); }

// widgets.Dropdown(options=..., value=..., disabled=False, **more)
inline py::object dropdown(const rt::Module& M, py::object options, py::object value,
                           std::initializer_list<rt::KwItem> more = {}) {
  py::dict k = rt::kw({{"options", options}, {"value", value}, {"disabled", false}});
  for (const rt::KwItem& item : more) k[item.first] = item.second.object();
  return W(M, "Dropdown")(**k);
}

// A model chooser: "Select Model" and then the given names, "Select Model" chosen.
inline py::object model_chooser(const rt::Module& M, py::handle names, std::initializer_list<rt::KwItem> more = {}) {
  py::list options = rt::list({kSelectModel});
  for (py::handle name : names) options.append(name);
  return dropdown(M, options, py::str(kSelectModel), more);
}

// widgets.interactive_output(fn, {name: control, ...})
inline py::object interactive_output(const rt::Module& M, py::object fn, std::initializer_list<rt::KwItem> controls) {
  return W(M, "interactive_output")(fn, rt::kw(controls));
}

// A button of the dashboards' style: danger colour and the "pbtn" class, calling on_click.
inline py::object action_button(const rt::Module& M, std::initializer_list<rt::KwItem> kw, py::object on_click) {
  py::object button = W(M, "Button")(**rt::kw(kw));
  button.attr("add_class")("pbtn");
  button.attr("on_click")(on_click);
  return button;
}

// ---------------------------------------------------------------------------------------------
// TxWidget pieces

inline py::object margin_top(const rt::Module& M, const char* size) { return M.g("TxWidget").attr("margin_top")(size); }
inline py::object margin_right(const rt::Module& M, const char* size) {
  return M.g("TxWidget").attr("margin_right")(size);
}
inline py::object divider(const rt::Module& M) { return M.g("TxWidget").attr("divider")(); }

// TxWidget.notification(text=text, signal_type="info"): a message box.
inline py::object notification(const rt::Module& M, rt::Value text) {
  return M.g("TxWidget").attr("notification")(py::arg("text") = text.object(), py::arg("signal_type") = "info");
}

// ---------------------------------------------------------------------------------------------
// Output areas

// `with out: [clear_output()]; display(obj)`
inline void show_in(const rt::Module& M, py::object out, py::object obj, bool clear = true) {
  rt::with(out, [&](py::object) {
    if (clear) M.g("clear_output")();
    M.g("display")(obj);
  });
}

// `with out: clear_output()`
inline void clear_in(const rt::Module& M, py::object out) {
  rt::with(out, [&](py::object) { M.g("clear_output")(); });
}

// Runs `body` with `out` as the current output area, so that what it prints or shows lands there, while
// an error of the body still reaches the caller: a notebook's Output area would otherwise take the
// error over and show it in an area nobody looks at (a muted or hidden one).
inline void run_captured(py::object out, const std::function<void()>& body) {
  std::exception_ptr err;
  rt::with(out, [&](py::object) {
    try {
      body();
    } catch (...) {
      err = std::current_exception();
    }
  });
  if (err) std::rethrow_exception(err);
}

// The progress display of a long build: a bar with a caption beside it, displayed where the panel is
// being drawn. clear() empties the bar's and the caption's areas.
class Progress {
 public:
  Progress(const rt::Module& M, py::object max, const char* description, const char* top_margin)
      : M_(M), bar_out_(output(M)), caption_out_(output(M)) {
    bar_ = W(M, "IntProgress")(
        **rt::kw({{"min", 0}, {"max", max}, {"description", description}, {"style", initial_style()}}));
    bar_.attr("value") = py::int_(0);
    py::object row = box(M, "HBox", rt::list({bar_out_, margin_right(M, "5px"), caption_out_}),
                         layout(M, {{"align_items", "center"}}));
    M.g("display")(W(M, "VBox")(rt::list({margin_top(M, top_margin), row})));
    rt::with(bar_out_, [&](py::object) { M.g("display")(bar_); });
  }

  py::object bar() const { return bar_; }
  // The caption says what is being computed now: <p>text</p>.
  void caption(py::object text) const { show_in(M_, caption_out_, W(M_, "HTML")(text)); }
  void clear() const {
    clear_in(M_, bar_out_);
    clear_in(M_, caption_out_);
  }

 private:
  rt::Module M_;
  py::object bar_out_, caption_out_, bar_;
};

// ---------------------------------------------------------------------------------------------
// Putting a panel back after a failure

// Some attributes of a panel as they are now (present or not), so that a failed step can put them
// back (or remove them again where the panel did not have them).
class SavedAttrs {
 public:
  SavedAttrs(py::object owner, std::initializer_list<const char*> names) : owner_(std::move(owner)) {
    for (const char* n : names) {
      bool had = py::hasattr(owner_, n);
      items_.push_back({n, had, had ? py::getattr(owner_, n) : py::object()});
    }
  }
  void restore() const {
    for (const Item& it : items_) {
      if (it.had) {
        py::setattr(owner_, it.name, it.value);
      } else if (py::hasattr(owner_, it.name)) {
        py::delattr(owner_, it.name);
      }
    }
  }

 private:
  struct Item {
    const char* name;
    bool had;
    py::object value;
  };
  py::object owner_;
  std::vector<Item> items_;
};

// Runs `undo` while an error is on its way out; an error of `undo` itself is dropped, so that the
// caller sees the error that stopped the work.
inline void undo_quietly(const std::function<void()>& undo) {
  try {
    undo();
  } catch (...) {
  }
}

}  // namespace ui
