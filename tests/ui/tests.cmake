# The windows, offscreen, and the program's command line.
set(_ui_tests ${CMAKE_CURRENT_LIST_DIR})
foreach(_name layout windows clicks startup about sysinfo installation colourtemperature)
    lumenor_add_test(tst_ui_${_name}
        SOURCES ${_ui_tests}/tst_ui_${_name}.cpp ${_ui_tests}/uitest.h
        LIBS lumenor_ui)
endforeach()

# The ballast windows against the simulated gear, on the fake clock.
if(LUMENOR_SIMULATOR)
    lumenor_add_test(tst_ui_ballastgear
        SOURCES ${_ui_tests}/tst_ui_ballastgear.cpp ${_ui_tests}/uitest.h
        LIBS lumenor_ui lumenor_sim lumenor_fakes)
    # The Emergency Lighting window's jobs against simulated emergency units.
    lumenor_add_test(tst_ui_emergency
        SOURCES ${_ui_tests}/tst_ui_emergency.cpp
        LIBS lumenor_ui lumenor_sim lumenor_fakes)
endif()

lumenor_add_test(tst_ui_commandline SOURCES ${_ui_tests}/tst_ui_commandline.cpp LIBS Qt6::Core)
target_compile_definitions(tst_ui_commandline PRIVATE
    LUMENOR_EXECUTABLE="$<TARGET_FILE:lumenor>")
if(LUMENOR_SIMULATOR)
    target_compile_definitions(tst_ui_commandline PRIVATE LUMENOR_WITH_SIMULATOR)
endif()
add_dependencies(tst_ui_commandline lumenor)
unset(_name)
unset(_ui_tests)
