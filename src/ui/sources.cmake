# The windows: Qt Widgets on top of the logic libraries.
set(_ui ${CMAKE_CURRENT_LIST_DIR})
qt_add_library(lumenor_ui STATIC
    ${_ui}/controls.h ${_ui}/controls.cpp
    ${_ui}/artwork.h ${_ui}/artwork.cpp
    ${_ui}/slider.h ${_ui}/slider.cpp
    ${_ui}/indicatorlamp.h ${_ui}/indicatorlamp.cpp
    ${_ui}/splash.h ${_ui}/splash.cpp
    ${_ui}/infostackwindow.h ${_ui}/infostackwindow.cpp
    ${_ui}/senddirect.h ${_ui}/senddirect.cpp
    ${_ui}/sysinfo.h ${_ui}/sysinfo.cpp ${_ui}/about.h ${_ui}/about.cpp
    ${_ui}/progsetup.h ${_ui}/progsetup.cpp
    ${_ui}/lightlevelwindow.h ${_ui}/lightlevelwindow.cpp
    ${_ui}/ballastwindows.h ${_ui}/ballastwindows.cpp
    ${_ui}/busscanwindow.h ${_ui}/busscanwindow.cpp
    ${_ui}/diagnosticswindow.h ${_ui}/diagnosticswindow.cpp
    ${_ui}/bustrafficwindow.h ${_ui}/bustrafficwindow.cpp
    ${_ui}/commissioningwindow.h ${_ui}/commissioningwindow.cpp
    ${_ui}/emergencywindow.h ${_ui}/emergencywindow.cpp
    ${_ui}/colourtemperaturewindow.h ${_ui}/colourtemperaturewindow.cpp
    ${_ui}/widgetpanel.h ${_ui}/widgetpanel.cpp
    ${_ui}/installationdialogs.h ${_ui}/installationdialogs.cpp
    ${_ui}/mainwindow.h ${_ui}/mainwindow.cpp)
target_link_libraries(lumenor_ui PUBLIC lumenor_scheduler Qt6::Widgets)
if(WIN32)
    target_link_libraries(lumenor_ui PRIVATE advapi32) # the registry look-ups of the About box
endif()
unset(_ui)
