// The tests of CheckupAPI over one or two slice features (weak spot, overfitting, underfitting),
// each with a chart view and a result view. The three differ only in the factory, the message and
// the chart function.
#include <string>

#include "checkup_api.hpp"

namespace checkup_api {
namespace {

using rt::P;

struct SliceFamily {
  const char* test;     // "weakspot"
  const char* factory;  // "get_weakness"
  const char* message;  // "Please run weakspot() first"
  const char* graph;    // "WeakspotGraph"
  const char* plot_fn;  // "plot_weakspot"
  bool plot_response;   // pass plot_response=False to the chart function
};

const SliceFamily FAMILIES[] = {
    {"weakspot", "get_weakness", "Please run weakspot() first", "WeakspotGraph", "plot_weakspot", true},
    {"overfitting", "get_overfitting", "Please run overfitting() first", "OverfitGraph", "plot_overfit", false},
    {"underfitting", "get_underfitting", "Please run underfitting() first", "OverfitGraph", "plot_overfit", false},
};

// The attributes of one family's stored run: the two features and the result object.
struct Stored {
  std::string f1, f2, obj;
  explicit Stored(const SliceFamily& f)
      : f1(std::string(f.test) + "_f1"), f2(std::string(f.test) + "_f2"), obj(std::string(f.test) + "_obj") {}
};

// The test. The two features are stored together with the result, once the factory has returned, so
// that a failed run never leaves new features beside an older result. "None", or the first feature
// again, means no second feature.
void define_test(rt::Class& c, const SliceFamily& f, const Stored& at) {
  c.def(f.test, {"self", "feature1", "feature2", "method", "threshold", "support"},
        [f, at](py::object self, py::object feature1, py::object feature2, py::object method, py::object threshold,
                py::object support) {
          if (rt::eq(feature2, py::str("None"))) {
            feature2 = py::none();
          } else if (rt::eq(feature2, feature1)) {
            feature2 = py::none();
          }
          py::object factory = self.attr("experiment").attr(f.factory);
          py::object model = self.attr("model");
          py::object result = factory(model, **rt::kw({{"fidx1", feature1},
                                                       {"fidx2", feature2},
                                                       {"method", method},
                                                       {"threshold_ratio", threshold},
                                                       {"min_support", support}}));
          py::setattr(self, at.f1.c_str(), feature1);
          py::setattr(self, at.f2.c_str(), feature2);
          py::setattr(self, at.obj.c_str(), result);
        });
}

// The chart view: a text returned by the chart function is shown as an info notification.
void define_plot_view(const rt::Module& M, rt::Class& c, const SliceFamily& f, const Stored& at,
                      const FigureSizes& fs) {
  const std::string name = std::string(f.test) + "_plot";
  c.def(name.c_str(), {"self", P("figsize", fs.tall_views)}, [M, f, at](py::object self, py::object figsize) {
    if (!guard(self, at.obj.c_str(), f.message)) return;
    py::object plot =
        self.attr(at.obj.c_str()).attr("diagnose_plot")(self.attr(at.f1.c_str()), self.attr(at.f2.c_str()));
    py::object draw = M.g(f.graph).attr(f.plot_fn);
    py::object res = f.plot_response ? draw(plot, py::arg("plot_response") = false, py::arg("figsize") = figsize)
                                     : draw(plot, py::arg("figsize") = figsize);
    if (PyUnicode_Check(res.ptr())) {
      M.g("clear_output")();
      py::object note = M.g("TxWidget").attr("notification")(py::arg("text") = res, py::arg("signal_type") = "info");
      M.g("display")(note);
    }
  });
}

void define_result_view(const rt::Module& M, rt::Class& c, const SliceFamily& f, const Stored& at) {
  const std::string name = std::string(f.test) + "_result";
  c.def(name.c_str(), {"self"}, [M, f, at](py::object self) {
    if (!guard(self, at.obj.c_str(), f.message)) return;
    py::object result =
        self.attr(at.obj.c_str()).attr("diagnose_result")(self.attr(at.f1.c_str()), self.attr(at.f2.c_str()));
    M.g(f.graph).attr("plot_result")(result);
  });
}

}  // namespace

void define_slice_tests(const rt::Module& M, rt::Class& c, const FigureSizes& fs) {
  for (const SliceFamily& f : FAMILIES) {
    const Stored at(f);
    define_test(c, f, at);
    define_plot_view(M, c, f, at, fs);
    define_result_view(M, c, f, at);
  }
}

}  // namespace checkup_api
