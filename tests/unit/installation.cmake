# The installation file on its own: no bus, no window.
lumenor_add_test(tst_installation_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_file.cpp
    LIBS lumenor_installation)
# Against the simulated bridge.
if(LUMENOR_SIMULATOR)
    lumenor_add_test(tst_installation_bus
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_bus.cpp
        LIBS lumenor_installation lumenor_sim lumenor_fakes)
    # lumenorctl's backup, restore and verify, its own run in-process on the fake clock.
    lumenor_add_test(tst_installation_ctl
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_ctl.cpp
        LIBS lumenor_ctl lumenor_sim lumenor_fakes)
    # lumenorctl replace: the failed ballast's record to the one new ballast, and the refusals.
    lumenor_add_test(tst_ctl_replace
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ctl_replace.cpp
        LIBS lumenor_ctl lumenor_sim lumenor_fakes)
endif()
# The file reader under generated input.
lumenor_add_test(tst_installation_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_fuzz.cpp
    LIBS lumenor_installation)
