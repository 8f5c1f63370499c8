# Logic tests of the main window's procedures, on fakes.
set(LUMENOR_LOGIC_TESTS
    tst_logic_commands
    tst_logic_addressing
    tst_logic_lampcommands
    tst_logic_ballastsettings
    tst_logic_dispatcher
    tst_logic_directcommand
    tst_logic_startup
    tst_logic_statuspolls
    tst_logic_lightlevel
    tst_logic_busscan
    tst_logic_traffic
    tst_logic_installationrun)
foreach(test IN LISTS LUMENOR_LOGIC_TESTS)
    lumenor_add_test(${test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_logic_fixture.h
        LIBS lumenor_scheduler lumenor_fakes)
endforeach()

# Commissioning against the simulator's bridge and bus, on the fake clock.
lumenor_add_test(tst_logic_commissioning
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logic_commissioning.cpp
    LIBS lumenor_dali lumenor_fakes lumenor_sim)

# The memory bank reader and writer against the simulator's bridge and bus, on the fake clock.
lumenor_add_test(tst_logic_memorybank
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logic_memorybank.cpp
    LIBS lumenor_dali lumenor_fakes lumenor_sim)

# The Colour Temperature window's operation on the simulator's bridge and bus, on the fake clock.
lumenor_add_test(tst_logic_colourtemperature
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logic_colourtemperature.cpp
    LIBS lumenor_scheduler lumenor_fakes lumenor_sim)

# The Commissioning window's replacement of a failed ballast as a job of the main loop, on the
# simulator's bridge and bus and the fake clock.
lumenor_add_test(tst_logic_replacerun
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logic_replacerun.cpp
    LIBS lumenor_scheduler lumenor_fakes lumenor_sim)
# The Bus Scan window's energy columns and the Diagnostics window's reading as jobs of the main
# loop, on the simulator's bus and the fake clock.
lumenor_add_test(tst_logic_energywindows
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logic_energywindows.cpp
    LIBS lumenor_scheduler lumenor_fakes lumenor_sim)
