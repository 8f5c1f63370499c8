# DALI operations: target addressing, lamp commands, ballast settings download and upload,
# the direct bridge command, the bus scan and its report, and the decoded bus traffic.
qt_add_library(lumenor_dali STATIC
    ${CMAKE_CURRENT_LIST_DIR}/address.h
    ${CMAKE_CURRENT_LIST_DIR}/frames.h ${CMAKE_CURRENT_LIST_DIR}/frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commands.h ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/addressing.h ${CMAKE_CURRENT_LIST_DIR}/addressing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lampcommands.h ${CMAKE_CURRENT_LIST_DIR}/lampcommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scannedballast.h
    ${CMAKE_CURRENT_LIST_DIR}/settingstable.h
    ${CMAKE_CURRENT_LIST_DIR}/ballastsettings.h ${CMAKE_CURRENT_LIST_DIR}/ballastsettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/directcommand.h ${CMAKE_CURRENT_LIST_DIR}/directcommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bussession.h ${CMAKE_CURRENT_LIST_DIR}/bussession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/colourtemperature.h ${CMAKE_CURRENT_LIST_DIR}/colourtemperature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/busscan.h ${CMAKE_CURRENT_LIST_DIR}/busscan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memorybank.h ${CMAKE_CURRENT_LIST_DIR}/memorybank.cpp
    ${CMAKE_CURRENT_LIST_DIR}/energybanks.h ${CMAKE_CURRENT_LIST_DIR}/energybanks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/identity.h ${CMAKE_CURRENT_LIST_DIR}/identity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanreport.h ${CMAKE_CURRENT_LIST_DIR}/scanreport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/traffic.h ${CMAKE_CURRENT_LIST_DIR}/traffic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commissioning.h ${CMAKE_CURRENT_LIST_DIR}/commissioning.cpp)
target_link_libraries(lumenor_dali PUBLIC lumenor_bridge Qt6::Core)
