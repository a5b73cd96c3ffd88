tarvex_module(checkup_api workflow ${CMAKE_CURRENT_LIST_DIR}/checkup_api.cpp)
