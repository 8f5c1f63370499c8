# The program: command line, wiring and start-up.
qt_add_executable(lumenor
    ${CMAKE_CURRENT_LIST_DIR}/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simulate.h ${CMAKE_CURRENT_LIST_DIR}/simulate.cpp)
target_link_libraries(lumenor PRIVATE lumenor_ui lumenor_sim)
