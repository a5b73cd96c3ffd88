tarvex_module(checkup_api workflow
  ${CMAKE_CURRENT_LIST_DIR}/checkup_api_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_diagnose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slice_views.cpp)
