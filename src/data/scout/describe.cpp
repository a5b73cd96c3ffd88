// DataDescriber and HisDensityPlot: per-column description records of a data frame.
#include "scout.hpp"

namespace scout {
using rt::P;
using rt::PNone;

static const char* DATADESCRIBER_DOC =
    "Describe the overview of data\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    data : pandas.DataFrame, default=None\n"
    "        The pandas dataframe of data\n"
    "    ";

static const char* DESCRIBE_DOC =
    "Generating descriptive information for the data \n"
    "\n"
    "        Returns\n"
    "        -------\n"
    "        msg : tuple\n"
    "            The massage for error info and the description result of data\n"
    "        ";

static const char* HISDENSITY_DOC = "Draw the histogram plot with density for each variable";

static const char* HISDENSITY_PLOT_DOC =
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

void define_description(const rt::Module& M) {
  rt::Class dd(M, "DataDescriber", DATADESCRIBER_DOC);
  dd.def("__init__", {"self", "data"}, [](rt::Args& a) {
    py::setattr(a.self(), "data", a["data"]);
    return py::none();
  });
  dd.def("describe_onetype", {"self", "meta_info"},
         [](rt::Args&) -> py::object { rt::raise_not_implemented("DataDescriber.describe_onetype"); },
         DESCRIBE_DOC);
  dd.def("describe", {"self"},
         [](rt::Args&) -> py::object { rt::raise_not_implemented("DataDescriber.describe"); }, DESCRIBE_DOC);
  dd.def("scout_describe", {"self"},
         [](rt::Args&) -> py::object { rt::raise_not_implemented("DataDescriber.scout_describe"); },
         DESCRIBE_DOC);
  dd.finish();

  rt::Class hd(M, "HisDensityPlot", HISDENSITY_DOC);
  hd.def("__init__", {"self"}, [](rt::Args&) { return py::none(); });
  hd.def("plot", {"self", "x", "jupyter", "unique_num"},
         [](rt::Args&) -> py::object { rt::raise_not_implemented("HisDensityPlot.plot"); }, HISDENSITY_PLOT_DOC);
  hd.finish();
}

}  // namespace scout
