# lumenorctl: the command line tool, on the logic libraries alone (no QtWidgets, no display).
qt_add_library(lumenor_ctl STATIC
    ${CMAKE_CURRENT_LIST_DIR}/arguments.h ${CMAKE_CURRENT_LIST_DIR}/arguments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/output.h ${CMAKE_CURRENT_LIST_DIR}/output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runner.h ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/buscommands.h ${CMAKE_CURRENT_LIST_DIR}/buscommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/energycommands.h ${CMAKE_CURRENT_LIST_DIR}/energycommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program.h ${CMAKE_CURRENT_LIST_DIR}/program.cpp
    ${CMAKE_CURRENT_LIST_DIR}/installationcommands.h ${CMAKE_CURRENT_LIST_DIR}/installationcommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/emergencycommands.h ${CMAKE_CURRENT_LIST_DIR}/emergencycommands.cpp)
target_link_libraries(lumenor_ctl PUBLIC lumenor_installation lumenor_emergency_bus)

qt_add_executable(lumenorctl ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(lumenorctl PRIVATE lumenor_ctl)
if(LUMENOR_SIMULATOR)
    target_link_libraries(lumenorctl PRIVATE lumenor_sim)
    target_compile_definitions(lumenorctl PRIVATE LUMENOR_WITH_SIMULATOR)
endif()
