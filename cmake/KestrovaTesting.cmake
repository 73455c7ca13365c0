# Every test runs through tests/isolate.sh, which gives it a fresh prefix, home, configuration
# folder and C: drive. gtest discovery runs the binaries too (the catalogue and the log are built
# during static initialisation), so the wrapper is set as the emulator, which discovery also uses.
include(GoogleTest)

set(KESTROVA_ISOLATE "${CMAKE_SOURCE_DIR}/tests/isolate.sh")

function(kestrova_add_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KESTROVA_ISOLATE}")
    set(properties TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# QtTest suites: one ctest test per binary, offscreen, with a short watchdog so that a hung
# modal dialog fails fast instead of hanging CI.
function(kestrova_add_qttest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    add_test(NAME ${name} COMMAND "${KESTROVA_ISOLATE}" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=30000")
endfunction()
