# The main window's panel: the roles its fields play (roles.h) and the operations that read
# and write them: target addressing, lamp commands, the direct bridge command and the ballast
# configuration windows' download and upload.
qt_add_library(lumenor_panel STATIC
    ${CMAKE_CURRENT_LIST_DIR}/roles.h
    ${CMAKE_CURRENT_LIST_DIR}/addressing.h ${CMAKE_CURRENT_LIST_DIR}/addressing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lampcommands.h ${CMAKE_CURRENT_LIST_DIR}/lampcommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/directcommand.h ${CMAKE_CURRENT_LIST_DIR}/directcommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ballastconfiguration.h ${CMAKE_CURRENT_LIST_DIR}/ballastconfiguration.cpp)
target_link_libraries(lumenor_panel PUBLIC lumenor_dali Qt6::Gui)
