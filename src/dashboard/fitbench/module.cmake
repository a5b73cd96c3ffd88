tarvex_module(fitbench dashboard
  ${CMAKE_CURRENT_LIST_DIR}/fitbench_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/training.cpp
  ${CMAKE_CURRENT_LIST_DIR}/training_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/training_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tuning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tuning_search.cpp)
target_include_directories(fitbench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
