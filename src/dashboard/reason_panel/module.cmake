tarvex_module(reason_panel dashboard ${CMAKE_CURRENT_LIST_DIR}/reason_panel.cpp)
