# DALI: the command tables and frames, addresses, the bus session and its jobs
# (ballast settings download and upload, the bus scan and its report, identity, memory banks,
# commissioning), and the decoded bus traffic. No window field is read here: see panel/.
qt_add_library(lumenor_dali STATIC
    ${CMAKE_CURRENT_LIST_DIR}/address.h
    ${CMAKE_CURRENT_LIST_DIR}/frames.h ${CMAKE_CURRENT_LIST_DIR}/frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commands.h ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scannedballast.h
    ${CMAKE_CURRENT_LIST_DIR}/settingstable.h
    ${CMAKE_CURRENT_LIST_DIR}/ballastsettings.h ${CMAKE_CURRENT_LIST_DIR}/ballastsettings.cpp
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
