# The program: command line, wiring and start-up.
qt_add_executable(lumenor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(lumenor PRIVATE lumenor_ui)
if(LUMENOR_SIMULATOR)
    target_sources(lumenor PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/simulate.h ${CMAKE_CURRENT_LIST_DIR}/simulate.cpp)
    target_link_libraries(lumenor PRIVATE lumenor_sim)
    target_compile_definitions(lumenor PRIVATE LUMENOR_WITH_SIMULATOR)
endif()
