tarvex_module(stress_probe diagnoser
  ${CMAKE_CURRENT_LIST_DIR}/stress_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/robustness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comparison.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graph.cpp)
