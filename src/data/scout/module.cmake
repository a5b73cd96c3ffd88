file(GLOB _scout_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
tarvex_module(scout data ${_scout_src})
target_link_libraries(scout PRIVATE tarvex_glue)
