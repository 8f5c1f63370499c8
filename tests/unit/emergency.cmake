# The emergency logbook on real SQLite files, and the PDF report read back with pdftotext.
lumenor_add_test(tst_emergency_logbook
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_emergency_logbook.cpp
    LIBS lumenor_emergency)
lumenor_add_test(tst_emergency_status
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_emergency_status.cpp
    LIBS lumenor_emergency)
find_program(LUMENOR_PDFTOTEXT pdftotext)
lumenor_add_test(tst_emergency_report
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_emergency_report.cpp
    LIBS lumenor_emergency)
target_compile_definitions(tst_emergency_report PRIVATE
    LUMENOR_PDFTOTEXT="$<IF:$<BOOL:${LUMENOR_PDFTOTEXT}>,${LUMENOR_PDFTOTEXT},pdftotext>")
# lumenorctl's emergency commands in-process: the logbook ones on a real file, the bus ones on
# the simulated bridge and the fake clock.
if(LUMENOR_SIMULATOR)
    lumenor_add_test(tst_ctl_emergency
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ctl_emergency.cpp
        LIBS lumenor_ctl lumenor_sim lumenor_fakes)
    target_compile_definitions(tst_ctl_emergency PRIVATE
        LUMENOR_PDFTOTEXT="$<IF:$<BOOL:${LUMENOR_PDFTOTEXT}>,${LUMENOR_PDFTOTEXT},pdftotext>")
    lumenor_add_test(tst_ctl_emergency_bus
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ctl_emergency_bus.cpp
        LIBS lumenor_ctl lumenor_sim lumenor_fakes)
endif()
