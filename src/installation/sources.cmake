# The installation file (read, validate, write and compare ballast records) and the backup,
# restore and verify of many ballasts on the download and upload, and the replacement of a
# failed ballast. No widgets.
qt_add_library(lumenor_installation STATIC
    ${CMAKE_CURRENT_LIST_DIR}/installationfile.h ${CMAKE_CURRENT_LIST_DIR}/installationfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/installationops.h ${CMAKE_CURRENT_LIST_DIR}/installationops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replacement.h ${CMAKE_CURRENT_LIST_DIR}/replacement.cpp)
target_link_libraries(lumenor_installation PUBLIC lumenor_dali Qt6::Core)
