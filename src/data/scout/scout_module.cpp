// Module body of tarvex.data.scout: the imports, then the thirteen classes in source order.
#include "scout.hpp"

TX_MODULE(scout, m) {
  rt::Module M(m);
  m.attr("__doc__") = pybind11::none();

  M.import_("numpy", "np");
  M.import_("pandas", "pd");
  M.import_("copy");
  M.from_import("utils", {{"auto_type_classification", nullptr}}, 1);
  // scipy.stats.kde is deprecated in the SciPy we pin (it warns on import) and gone in later
  // releases, which offer the same class from scipy.stats. The warning is silenced for this one
  // import only; the process's warnings filters are restored afterwards.
  rt::with(M.g("__import__")("warnings").attr("catch_warnings")(), [&](pybind11::object) {
    M.g("__import__")("warnings").attr("simplefilter")("ignore", pybind11::handle(PyExc_DeprecationWarning));
    try {
      M.from_import("scipy.stats.kde", {{"gaussian_kde", nullptr}});
    } catch (pybind11::error_already_set& e) {
      if (!e.matches(PyExc_ImportError)) throw;
      M.from_import("scipy.stats", {{"gaussian_kde", nullptr}});
    }
  });
  M.from_import("matplotlib", {{"pyplot", "plt"}});
  M.import_("seaborn", "sns");
  M.import_("random");
  M.import_("networkx", "nx");
  M.from_import("matplotlib.colors", {{"LinearSegmentedColormap", nullptr}});
  M.from_import("IPython.display", {{"display", nullptr}, {"HTML", nullptr}});
  M.from_import("sklearn.preprocessing", {{"OrdinalEncoder", nullptr}});
  M.import_("ipywidgets", "widgets");

  scout::define_description(M);
  scout::define_his_density_plot(M);
  scout::define_charts(M);
}
