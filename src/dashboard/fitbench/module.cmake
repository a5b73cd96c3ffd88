file(GLOB _fitbench_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
tarvex_module(fitbench dashboard ${_fitbench_src})
target_include_directories(fitbench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
