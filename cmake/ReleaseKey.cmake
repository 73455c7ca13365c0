# The release key that the programs trust must be a public key, and never one of the key pairs
# whose private halves lie in the source tree for the tests: an updater trusting those would run
# any installer anybody signed with them.
#
# Included by the build; also runs on its own for a check of one file:
#   cmake -DKESTROVA_UPDATE_PUBLIC_KEY=FILE -P cmake/ReleaseKey.cmake

set(KESTROVA_TEST_KEYS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/net/keys")

# The key's text without white space, so that a copy with other line ends is the same key.
function(kestrova_key_text pemFile outVar)
    file(READ "${pemFile}" text)
    string(REGEX REPLACE "[ \t\r\n]" "" text "${text}")
    set(${outVar} "${text}" PARENT_SCOPE)
endfunction()

function(kestrova_check_release_key pemFile)
    if(NOT pemFile)
        return()  # no key: the updater refuses every download
    endif()
    if(NOT EXISTS "${pemFile}")
        message(FATAL_ERROR "KESTROVA_UPDATE_PUBLIC_KEY: ${pemFile} does not exist")
    endif()
    kestrova_key_text("${pemFile}" key)
    if(NOT key MATCHES "^-----BEGINPUBLICKEY-----.*-----ENDPUBLICKEY-----$")
        message(FATAL_ERROR "KESTROVA_UPDATE_PUBLIC_KEY: ${pemFile} is not a PEM public key "
            "(the public half: openssl pkey -in KEY -pubout)")
    endif()
    file(GLOB testKeys "${KESTROVA_TEST_KEYS_DIR}/*.pem")
    foreach(testKey IN LISTS testKeys)
        kestrova_key_text("${testKey}" text)
        if(key STREQUAL text)
            get_filename_component(name "${testKey}" NAME)
            message(FATAL_ERROR "KESTROVA_UPDATE_PUBLIC_KEY: ${pemFile} is the test key ${name}, "
                "whose private half is public; a release needs a key of its own")
        endif()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    kestrova_check_release_key("${KESTROVA_UPDATE_PUBLIC_KEY}")
    message(STATUS "release key accepted")
endif()
