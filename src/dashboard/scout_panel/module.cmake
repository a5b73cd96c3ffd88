tarvex_module(scout_panel dashboard ${CMAKE_CURRENT_LIST_DIR}/scout_panel.cpp)
