# DALI operations: target addressing, lamp commands, ballast settings download and upload,
# and the direct bridge command.
qt_add_library(lumenor_dali STATIC
    ${CMAKE_CURRENT_LIST_DIR}/commands.h ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/addressing.h ${CMAKE_CURRENT_LIST_DIR}/addressing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lampcommands.h ${CMAKE_CURRENT_LIST_DIR}/lampcommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ballastsettings.h ${CMAKE_CURRENT_LIST_DIR}/ballastsettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/directcommand.h ${CMAKE_CURRENT_LIST_DIR}/directcommand.cpp)
target_link_libraries(lumenor_dali PUBLIC lumenor_bridge Qt6::Core)
