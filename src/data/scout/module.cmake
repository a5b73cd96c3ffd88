tarvex_module(scout data
  ${CMAKE_CURRENT_LIST_DIR}/scout_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/describe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/describe_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/his_density_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/univariate_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bivariate_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multivariate_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/correlation_graph_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/_his_density_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bar_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stackbar_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/box_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scatter_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heatmap_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charts_counts.cpp)
target_link_libraries(scout PRIVATE tarvex_glue)
