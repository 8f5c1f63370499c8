# Scheduling and monitoring: request word, dispatcher, status polls, light level poll and chart,
# and the main window's procedures that drive them.
qt_add_library(lumenor_scheduler STATIC
    ${CMAKE_CURRENT_LIST_DIR}/requestword.h
    ${CMAKE_CURRENT_LIST_DIR}/iolamp.h
    ${CMAKE_CURRENT_LIST_DIR}/statuspolls.h ${CMAKE_CURRENT_LIST_DIR}/statuspolls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lightlevelchart.h ${CMAKE_CURRENT_LIST_DIR}/lightlevelchart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lightlevelpoll.h ${CMAKE_CURRENT_LIST_DIR}/lightlevelpoll.cpp
    ${CMAKE_CURRENT_LIST_DIR}/joboperation.h ${CMAKE_CURRENT_LIST_DIR}/joboperation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commissionoperation.h ${CMAKE_CURRENT_LIST_DIR}/commissionoperation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/colourtemperatureoperation.h ${CMAKE_CURRENT_LIST_DIR}/colourtemperatureoperation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/installationrun.h ${CMAKE_CURRENT_LIST_DIR}/installationrun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/emergencyrun.h ${CMAKE_CURRENT_LIST_DIR}/emergencyrun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controlpanel.h ${CMAKE_CURRENT_LIST_DIR}/controlpanel.cpp)
target_link_libraries(lumenor_scheduler PUBLIC lumenor_panel lumenor_installation lumenor_emergency_bus
                      Qt6::Gui)
