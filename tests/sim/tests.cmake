# The simulated bridge and DALI bus. The gear, installation and bridge tests run on synthetic
# bus times; the serial and program tests go through a real pseudo-terminal.
lumenor_add_test(tst_sim_gear
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_gear.cpp
    LIBS lumenor_sim)
lumenor_add_test(tst_sim_colour
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_colour.cpp
    LIBS lumenor_sim)
lumenor_add_test(tst_sim_banks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_banks.cpp
    LIBS lumenor_sim)
lumenor_add_test(tst_sim_emergency
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_emergency.cpp
    LIBS lumenor_sim)
lumenor_add_test(tst_sim_installation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_installation.cpp
    LIBS lumenor_sim)
lumenor_add_test(tst_sim_bridge
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_bridge.cpp
    LIBS lumenor_sim)
lumenor_add_test(tst_sim_serial
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_serial.cpp
    LIBS lumenor_sim Qt6::SerialPort
    TIMEOUT 60 REALTIME)
lumenor_add_test(tst_sim_program
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sim_program.cpp
    LIBS Qt6::SerialPort
    TIMEOUT 60 REALTIME)
target_compile_definitions(tst_sim_program PRIVATE LUMENOR_SIM_PROGRAM="$<TARGET_FILE:lumenor-sim>")
add_dependencies(tst_sim_program lumenor-sim)
