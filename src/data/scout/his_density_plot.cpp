// HisDensityPlot: the histogram summaries of one column (the records' "histogram" entries).
#include "describe_steps.hpp"
#include "scout.hpp"

namespace scout {

namespace {

const char* HISDENSITY_DOC = "Draw the histogram plot with density for each variable";

const char* HISDENSITY_PLOT_DOC =
    "Returning the data for histogram plot with density \n"
    "\n"
    "        Parameters\n"
    "        ----------\n"
    "        x : numpy.array\n"
    "            The numpy array of all data\n"
    "\n"
    "        Returns\n"
    "        -------\n"
    "        msg : dict\n"
    "            The dictionary for data of histogram plot with density of three different bins\n"
    "        ";

}  // namespace

void define_his_density_plot(const rt::Module& M) {
  rt::Class hd(M, "HisDensityPlot", HISDENSITY_DOC);
  hd.def("__init__", {"self"}, [](py::object) {});
  hd.def(
      "plot", {"self", "x", "jupyter", "unique_num"},
      [M](py::object self, py::object x, py::object jupyter, py::object unique_num) {
        // jupyter == False selects the plain form (three histograms), anything else the notebook
        // form (one histogram, density sampled at 100 points).
        if (rt::truthy(rt::op_eq(jupyter, py::bool_(false)))) return steps::summary_plain(M, x, unique_num);
        return steps::summary_notebook(M, x, unique_num);
      },
      HISDENSITY_PLOT_DOC);
  hd.finish();
}

}  // namespace scout
