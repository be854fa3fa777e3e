# Helpers shared by the subsystem folders.

# velmora_add_library(<target> [LIBS ...])
# A STATIC library of every .cpp/.h in the calling folder (recursively).
function(velmora_add_library target)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# velmora_add_tests(LIBS ...)
# One Qt Test executable per tst_*.cpp in the calling folder. A file whose
# name contains "_x11" needs a real X server and is labelled x11; the others
# run on the offscreen platform.
function(velmora_add_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(_file IN LISTS _tests)
        get_filename_component(_name ${_file} NAME_WE)
        add_executable(${_name} ${_file})
        target_link_libraries(${_name} PRIVATE ${ARG_LIBS} velmora_fakes Qt6::Test)
        target_compile_options(${_name} PRIVATE -Wall -Wextra)
        add_test(NAME ${_name} COMMAND ${_name})
        if(_name MATCHES "_x11")
            set_tests_properties(${_name} PROPERTIES LABELS x11 TIMEOUT 300)
        else()
            set_tests_properties(${_name} PROPERTIES LABELS unit TIMEOUT 300
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin;LANG=C.UTF-8;LC_ALL=C.UTF-8;LANGUAGE=")
        endif()
    endforeach()
endfunction()
