// tarvex.workflow.scout_api: the exploration front end over a data set object.
//
//   scout_api_module.cpp  the imports, then ScoutAPI and ScoutGraph
//   scout_api.cpp         ScoutAPI: keeps two frames of the active data (column names and shortened
//                         names) and the feature-type map; each call builds an exploration request
//                         and hands it to ScoutGraph
//   scout_graph.cpp       ScoutGraph: static drawing functions, one chart dispatcher of
//                         tarvex.data.scout per request
#pragma once
#include "rt.hpp"

namespace scout_api {
namespace py = pybind11;

void define_scout_api(const rt::Module& M);
void define_scout_graph(const rt::Module& M);

}  // namespace scout_api
