tarvex_module(rival_panel dashboard ${CMAKE_CURRENT_LIST_DIR}/rival_panel.cpp)
