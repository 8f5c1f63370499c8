# The whole program against the simulated bridge on a pseudo-terminal.
foreach(name tst_e2e_lamp tst_e2e_monitor tst_e2e_ballast tst_e2e_faults)
    lumenor_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/e2e_fixture.h
                     LIBS lumenor_ui lumenor_sim TIMEOUT 300 SERIAL)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
