# The installation file on its own: no bus, no window.
lumenor_add_test(tst_installation_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_file.cpp
    LIBS lumenor_installation)
lumenor_add_test(tst_installation_bus
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_bus.cpp
    LIBS lumenor_installation lumenor_sim lumenor_fakes TIMEOUT 300 SERIAL)
