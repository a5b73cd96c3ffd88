tarvex_module(scout_panel dashboard ${CMAKE_CURRENT_LIST_DIR}/scout_panel_module.cpp)
target_include_directories(scout_panel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
