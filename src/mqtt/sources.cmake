# lumenor-mqtt: the gateway between one bridge and an MQTT broker.
# The logic without I/O (topics, payloads, discovery, the command queue, the core) and the one
# class that turns its jobs into transactions.
qt_add_library(lumenor_mqtt_logic STATIC
    ${CMAKE_CURRENT_LIST_DIR}/messages.h ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strictjson.h ${CMAKE_CURRENT_LIST_DIR}/strictjson.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commandqueue.h ${CMAKE_CURRENT_LIST_DIR}/commandqueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/discovery.h ${CMAKE_CURRENT_LIST_DIR}/discovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gatewaycore.h ${CMAKE_CURRENT_LIST_DIR}/gatewaycore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gatewaybus.h ${CMAKE_CURRENT_LIST_DIR}/gatewaybus.cpp)
target_link_libraries(lumenor_mqtt_logic PUBLIC lumenor_dali lumenor_emergency_bus Qt6::Core)

# The broker client on the Qt event loop, the gateway that runs the core's jobs, the program.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET GLOBAL libmosquitto)
# The broker the gateway's end-to-end test and benchmark start: Debian puts it in /usr/sbin,
# which is not on an ordinary user's PATH.
find_program(MOSQUITTO_BROKER mosquitto PATHS /usr/sbin /sbin)
qt_add_library(lumenor_mqtt STATIC
    ${CMAKE_CURRENT_LIST_DIR}/options.h ${CMAKE_CURRENT_LIST_DIR}/options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mosquittoclient.h ${CMAKE_CURRENT_LIST_DIR}/mosquittoclient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gateway.h ${CMAKE_CURRENT_LIST_DIR}/gateway.cpp)
# OpenSSL itself for what libmosquitto's TLS leaves out: the reason a certificate is refused,
# and the bytes a TLS record holds beyond the packet read.
pkg_check_modules(LIBSSL REQUIRED IMPORTED_TARGET GLOBAL libssl libcrypto)
target_link_libraries(lumenor_mqtt PUBLIC lumenor_mqtt_logic PkgConfig::MOSQUITTO PkgConfig::LIBSSL)

qt_add_executable(lumenor-mqtt ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(lumenor-mqtt PRIVATE lumenor_mqtt)
if(LUMENOR_SIMULATOR)
    target_link_libraries(lumenor-mqtt PRIVATE lumenor_sim)
    target_compile_definitions(lumenor-mqtt PRIVATE LUMENOR_WITH_SIMULATOR)
endif()
