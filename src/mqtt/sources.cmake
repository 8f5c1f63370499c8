# lumenor-mqtt: the gateway between one bridge and an MQTT broker.
# The logic without I/O (topics, payloads, discovery, the command queue, the core) and the one
# class that turns its jobs into transactions.
qt_add_library(lumenor_mqtt_logic STATIC
    ${CMAKE_CURRENT_LIST_DIR}/messages.h ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commandqueue.h ${CMAKE_CURRENT_LIST_DIR}/commandqueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/discovery.h ${CMAKE_CURRENT_LIST_DIR}/discovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gatewaycore.h ${CMAKE_CURRENT_LIST_DIR}/gatewaycore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gatewaybus.h ${CMAKE_CURRENT_LIST_DIR}/gatewaybus.cpp)
target_link_libraries(lumenor_mqtt_logic PUBLIC lumenor_dali lumenor_ctl Qt6::Core)
