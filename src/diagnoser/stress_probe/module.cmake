tarvex_module(stress_probe diagnoser
  ${CMAKE_CURRENT_LIST_DIR}/stress_probe_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noisy_copies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/robustness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comparison.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graph.cpp)
target_link_libraries(stress_probe PRIVATE tarvex_glue)
