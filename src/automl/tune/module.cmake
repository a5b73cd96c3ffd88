tarvex_module(tune automl ${CMAKE_CURRENT_LIST_DIR}/tune.cpp ${CMAKE_CURRENT_LIST_DIR}/pareto.cpp)
