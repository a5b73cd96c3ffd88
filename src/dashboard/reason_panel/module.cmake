tarvex_module(reason_panel dashboard
  ${CMAKE_CURRENT_LIST_DIR}/reason_panel_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/global_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chooser_view.cpp)
target_include_directories(reason_panel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
