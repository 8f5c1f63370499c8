# Emergency lighting: the logbook (SQLite through QtSql's driver) and the PDF report (Qt's own
# PDF writer). No widgets, no bus.
qt_add_library(lumenor_emergency STATIC
    ${CMAKE_CURRENT_LIST_DIR}/logbook.h ${CMAKE_CURRENT_LIST_DIR}/logbook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report.h ${CMAKE_CURRENT_LIST_DIR}/report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status.h ${CMAKE_CURRENT_LIST_DIR}/status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/schedule.h ${CMAKE_CURRENT_LIST_DIR}/schedule.cpp)
target_include_directories(lumenor_emergency PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lumenor_emergency PUBLIC Qt6::Core Qt6::Gui Qt6::Sql)

# The units on the bus: reading, testing, scheduling and collecting into the logbook.
qt_add_library(lumenor_emergency_bus STATIC
    ${CMAKE_CURRENT_LIST_DIR}/emergencybus.h ${CMAKE_CURRENT_LIST_DIR}/emergencybus.cpp)
target_link_libraries(lumenor_emergency_bus PUBLIC lumenor_emergency lumenor_dali)
