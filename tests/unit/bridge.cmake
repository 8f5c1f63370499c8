lumenor_add_test(tst_core_fieldtext SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_core_fieldtext.cpp LIBS lumenor_core)
lumenor_add_test(tst_core_infostack SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_core_infostack.cpp LIBS lumenor_core)
lumenor_add_test(tst_bridge_transaction SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bridge_transaction.cpp LIBS lumenor_bridge lumenor_fakes)
lumenor_add_test(tst_bridge_heldchannel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bridge_heldchannel.cpp LIBS lumenor_bridge lumenor_fakes)
lumenor_add_test(tst_bridge_portmap SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bridge_portmap.cpp LIBS lumenor_bridge)
# The real serial port object on a Linux pseudo-terminal.
if(LUMENOR_LINUX)
    lumenor_add_test(tst_bridge_qtserialport SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bridge_qtserialport.cpp LIBS lumenor_scheduler lumenor_fakes lumenor_util TIMEOUT 180 REALTIME)
endif()
