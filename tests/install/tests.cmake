# What `cmake --install` puts in place, checked the way a user's desktop and `man` find it,
# and the Debian package's systemd unit.
set(_programs)
foreach(_program lumenor lumenor-sim lumenorctl lumenor-mqtt)
    if(TARGET ${_program})
        list(APPEND _programs ${_program})
    endif()
endforeach()
add_test(NAME tst_install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
                 "-DPROGRAMS=${_programs}" -DCPACK=${CMAKE_CPACK_COMMAND}
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
set_tests_properties(tst_install_layout PROPERTIES TIMEOUT 60)
unset(_program)
unset(_programs)
