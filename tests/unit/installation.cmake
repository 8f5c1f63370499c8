# The installation file on its own: no bus, no window.
lumenor_add_test(tst_installation_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_file.cpp
    LIBS lumenor_installation)
# Against the simulated bridge.
if(LUMENOR_SIMULATOR)
    lumenor_add_test(tst_installation_bus
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_bus.cpp
        LIBS lumenor_installation lumenor_sim lumenor_fakes TIMEOUT 300 SERIAL)
    if(TARGET lumenorctl)
        lumenor_add_test(tst_installation_ctl
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installation_ctl.cpp
            LIBS lumenor_sim TIMEOUT 300 SERIAL)
        target_compile_definitions(tst_installation_ctl PRIVATE
            LUMENORCTL="$<TARGET_FILE:lumenorctl>")
        add_dependencies(tst_installation_ctl lumenorctl)
    endif()
endif()
