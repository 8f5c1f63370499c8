# The installation file on its own: no bus, no window.
lumenor_add_test(tst_installation_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_file.cpp
    LIBS lumenor_installation)
