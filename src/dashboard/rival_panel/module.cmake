tarvex_module(rival_panel dashboard
  ${CMAKE_CURRENT_LIST_DIR}/rival_panel_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/front_end.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accuracy_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/robustness_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reliability_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resilience_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chooser_view.cpp)
target_include_directories(rival_panel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
