tarvex_module(depplot explainer ${CMAKE_CURRENT_LIST_DIR}/depplot_module.cpp)
