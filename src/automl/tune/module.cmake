tarvex_module(tune automl
  ${CMAKE_CURRENT_LIST_DIR}/tune_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_spaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pareto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tuner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/custom_hpo.cpp)
