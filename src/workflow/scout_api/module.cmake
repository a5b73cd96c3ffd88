tarvex_module(scout_api workflow
  ${CMAKE_CURRENT_LIST_DIR}/scout_api_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scout_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scout_graph.cpp)
