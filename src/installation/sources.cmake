# The installation file: read, validate, write and compare ballast records. No bus, no widgets.
qt_add_library(lumenor_installation STATIC
    ${CMAKE_CURRENT_LIST_DIR}/installationfile.h ${CMAKE_CURRENT_LIST_DIR}/installationfile.cpp)
target_link_libraries(lumenor_installation PUBLIC lumenor_bridge Qt6::Core)
