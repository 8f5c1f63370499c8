# The whole program against the simulated bridge on a pseudo-terminal.
foreach(name tst_e2e_lamp tst_e2e_monitor tst_e2e_ballast tst_e2e_faults tst_e2e_unplug
             tst_e2e_busscan tst_e2e_commissioning tst_e2e_installation tst_e2e_usercheck)
    lumenor_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/e2e_fixture.h
                     LIBS lumenor_ui lumenor_sim TIMEOUT 300 REALTIME)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()

# The polls and the download on the real serial port object against the noisy simulator.
lumenor_add_test(tst_e2e_noisy SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_noisy.cpp
                 LIBS lumenor_scheduler lumenor_sim lumenor_fakes TIMEOUT 600 REALTIME)

# lumenorctl, run as a program against the simulated bridge.
lumenor_add_test(tst_e2e_ctl SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_ctl.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/ctl_fixture.h LIBS lumenor_sim TIMEOUT 300 REALTIME)
target_compile_definitions(tst_e2e_ctl PRIVATE LUMENORCTL_EXECUTABLE="$<TARGET_FILE:lumenorctl>")
add_dependencies(tst_e2e_ctl lumenorctl)

# lumenorctl commission and readdress, run as a program against the simulated bridge.
lumenor_add_test(tst_e2e_ctl_commission SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_ctl_commission.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/ctl_fixture.h LIBS lumenor_sim TIMEOUT 300 REALTIME)
target_compile_definitions(tst_e2e_ctl_commission PRIVATE
                           LUMENORCTL_EXECUTABLE="$<TARGET_FILE:lumenorctl>")
add_dependencies(tst_e2e_ctl_commission lumenorctl)

# lumenorctl on a noisy line, with a late answer and a vanishing adapter, on the real port.
lumenor_add_test(tst_e2e_ctl_faults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_ctl_faults.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/ctl_fixture.h ${CMAKE_SOURCE_DIR}/tests/fakes/faultybus.h
                 LIBS lumenor_sim lumenor_fakes TIMEOUT 300 REALTIME)
target_compile_definitions(tst_e2e_ctl_faults
                           PRIVATE LUMENORCTL_EXECUTABLE="$<TARGET_FILE:lumenorctl>")
add_dependencies(tst_e2e_ctl_faults lumenorctl)

# lumenor-mqtt against a real mosquitto (started by the test) and the simulated bridge.
lumenor_add_test(tst_e2e_mqtt SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_mqtt.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/mqtt_fixture.h
                 LIBS lumenor_sim PkgConfig::MOSQUITTO TIMEOUT 300 REALTIME)
target_compile_definitions(tst_e2e_mqtt PRIVATE LUMENOR_MQTT_EXECUTABLE="$<TARGET_FILE:lumenor-mqtt>")
if(MOSQUITTO_BROKER)
    target_compile_definitions(tst_e2e_mqtt PRIVATE LUMENOR_MOSQUITTO_BROKER="${MOSQUITTO_BROKER}")
endif()
add_dependencies(tst_e2e_mqtt lumenor-mqtt)

# lumenor-mqtt against TLS listeners with a test CA, servers that misbehave, stop signals after
# a burst, a retained command and a second gateway with its client id (openssl makes the CA).
lumenor_add_test(tst_e2e_mqtt_broker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_mqtt_broker.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/mqtt_fixture.h
                 LIBS PkgConfig::MOSQUITTO TIMEOUT 300 REALTIME)
target_compile_definitions(tst_e2e_mqtt_broker
                           PRIVATE LUMENOR_MQTT_EXECUTABLE="$<TARGET_FILE:lumenor-mqtt>")
if(MOSQUITTO_BROKER)
    target_compile_definitions(tst_e2e_mqtt_broker
                               PRIVATE LUMENOR_MOSQUITTO_BROKER="${MOSQUITTO_BROKER}")
endif()
add_dependencies(tst_e2e_mqtt_broker lumenor-mqtt)

# lumenorctl and the window told to end by a signal mid-run, and lumenorctl beside another.
lumenor_add_test(tst_e2e_signals SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_signals.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/ctl_fixture.h LIBS lumenor_sim TIMEOUT 300 REALTIME)
target_compile_definitions(tst_e2e_signals PRIVATE
                           LUMENORCTL_EXECUTABLE="$<TARGET_FILE:lumenorctl>"
                           LUMENOR_EXECUTABLE="$<TARGET_FILE:lumenor>")
add_dependencies(tst_e2e_signals lumenorctl lumenor)

# The bridge behind Debian's ser2net (started by the test), over raw TCP and RFC 2217.
find_program(SER2NET_EXECUTABLE ser2net PATHS /usr/sbin /usr/local/sbin)
if(SER2NET_EXECUTABLE)
    lumenor_add_test(tst_e2e_network SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e_network.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/ctl_fixture.h ${CMAKE_CURRENT_LIST_DIR}/mqtt_fixture.h
                     LIBS lumenor_ui lumenor_sim Qt6::Network PkgConfig::MOSQUITTO
                     TIMEOUT 300 REALTIME)
    target_include_directories(tst_e2e_network PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(tst_e2e_network PRIVATE
                               LUMENORCTL_EXECUTABLE="$<TARGET_FILE:lumenorctl>"
                               LUMENOR_MQTT_EXECUTABLE="$<TARGET_FILE:lumenor-mqtt>"
                               SER2NET_EXECUTABLE="${SER2NET_EXECUTABLE}")
    if(MOSQUITTO_BROKER)
        target_compile_definitions(tst_e2e_network PRIVATE
                                   LUMENOR_MOSQUITTO_BROKER="${MOSQUITTO_BROKER}")
    endif()
    add_dependencies(tst_e2e_network lumenorctl lumenor-mqtt)
endif()
