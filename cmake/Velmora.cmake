# Helpers shared by the subsystem folders.

include(${CMAKE_CURRENT_LIST_DIR}/VelmoraCompile.cmake)

# velmora_add_library(<target> [PCH core|quick] [LIBS ...])
# A STATIC library of every .cpp/.h in the calling folder (recursively),
# built with the project's compile options and the precompiled header of
# the given kind (core: Qt Core and Gui; quick: and Qt Quick).
function(velmora_add_library target)
    cmake_parse_arguments(ARG "" "PCH" "LIBS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    file(GLOB _qml_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
    if(NOT _sources)
        if(NOT _qml_files)
            message(FATAL_ERROR "velmora_add_library(${target}): ${CMAKE_CURRENT_SOURCE_DIR} holds no code")
        endif()
        # A folder of QML only: the module's generated code is the library.
        set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
        file(WRITE ${_stub} "// QML-only library\n")
        set(_sources ${_stub})
    endif()
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    velmora_target_defaults(${target} PCH ${ARG_PCH})
endfunction()

# velmora_add_tests(LIBS ...)
# One Qt Test executable per tst_*.cpp in the calling folder, registered by
# velmora_register_test() below.
function(velmora_add_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    # Tests of the layers up to capture see no Qt Quick headers.
    set(_pch test-core)
    foreach(_lib IN LISTS ARG_LIBS)
        if(_lib MATCHES "^velmora_" AND NOT _lib MATCHES "^velmora_(platform|store|capture)$")
            set(_pch test-quick)
        endif()
    endforeach()
    # The folder's tests share one precompiled header, built by a target of
    # its own so that no test waits for another to link.
    if(VELMORA_PCH AND _tests)
        string(REPLACE "${PROJECT_SOURCE_DIR}/" "" _folder "${CMAKE_CURRENT_SOURCE_DIR}")
        string(MAKE_C_IDENTIFIER "${_folder}" _folder)
        set(_pch_source ${CMAKE_CURRENT_BINARY_DIR}/pch_tests.cpp)
        file(WRITE ${_pch_source} "// precompiled header of this folder's tests\n")
        add_library(pch_${_folder} OBJECT ${_pch_source})
        set_target_properties(pch_${_folder} PROPERTIES AUTOMOC OFF)
        target_link_libraries(pch_${_folder} PRIVATE ${ARG_LIBS} velmora_fakes Qt6::Test Qt6::QuickTest)
        velmora_target_defaults(pch_${_folder} PCH ${_pch})
    endif()
    foreach(_file IN LISTS _tests)
        get_filename_component(_name ${_file} NAME_WE)
        add_executable(${_name} ${_file})
        # Each test includes its own moc output ("tst_x.moc") and nothing
        # else in it needs moc, so moc runs on the file directly: the
        # automatic step would add a scan and an empty moc file to compile
        # (with the precompiled header) for every test.
        set_target_properties(${_name} PROPERTIES AUTOMOC OFF)
        qt_generate_moc(${_file} ${CMAKE_CURRENT_BINARY_DIR}/${_name}_moc/${_name}.moc TARGET ${_name})
        target_sources(${_name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${_name}_moc/${_name}.moc)
        target_include_directories(${_name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${_name}_moc)
        target_link_libraries(${_name} PRIVATE ${ARG_LIBS} velmora_fakes Qt6::Test Qt6::QuickTest)
        # Qt Quick Tests (QUICK_TEST_MAIN) find their tst_*.qml files in the
        # folder's qml/ subfolder.
        target_compile_definitions(${_name} PRIVATE
            QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml"
            VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
        velmora_target_defaults(${_name} PCH ${_pch})
        velmora_register_test(${_name})
    endforeach()
endfunction()

# The tests that take longest, longest first. ctest starts them first when
# it runs tests in parallel, so the suite takes about as long as the
# longest one; after a run it orders the others by the times it measured.
set(VELMORA_LONG_TESTS tst_historywindows_x11 tst_capture_e2e_wayland tst_clipboardread_x11
    tst_historycoordinators_x11 tst_clipboardservice tst_imagecache tst_app_e2e_x11 tst_failures_e2e_x11
    tst_actionpanel_qml tst_settingswindow_x11 tst_capture_e2e_x11 tst_pasteboard_wayland)

# velmora_register_test(<test executable target>)
# The kind of test is read from its name: "_gallery" at the end takes
# screenshots (label gallery, run by `make gallery` only), "_wayland" needs a
# Wayland compositor and an X server (label wayland), "_x11" an X server
# (label x11); the rest run on the offscreen platform (label unit). Every
# test that needs a server is started through scripts/with-x-server (and
# scripts/with-wayland), which gives it private ones, so these tests run in
# parallel and a plain `ctest -R name` runs any of them.
function(velmora_register_test _name)
    set(_scripts ${PROJECT_SOURCE_DIR}/scripts)
    set(_plain_env "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;LANGUAGE=")
    if(_name MATCHES "_gallery$")
        add_test(NAME ${_name} COMMAND ${_scripts}/with-x-server $<TARGET_FILE:${_name}>)
        set_tests_properties(${_name} PROPERTIES LABELS gallery TIMEOUT 600)
    elseif(_name MATCHES "_wayland")
        add_test(NAME ${_name} COMMAND ${_scripts}/with-wayland ${_scripts}/with-x-server $<TARGET_FILE:${_name}>)
        set_tests_properties(${_name} PROPERTIES LABELS wayland TIMEOUT 300 ENVIRONMENT "${_plain_env}")
    elseif(_name MATCHES "_x11")
        add_test(NAME ${_name} COMMAND ${_scripts}/with-x-server $<TARGET_FILE:${_name}>)
        set_tests_properties(${_name} PROPERTIES LABELS x11 TIMEOUT 300)
    else()
        add_test(NAME ${_name} COMMAND ${_name})
        set_tests_properties(${_name} PROPERTIES LABELS unit TIMEOUT 300
            ENVIRONMENT "TZ=Europe/Berlin;${_plain_env}")
    endif()
    list(FIND VELMORA_LONG_TESTS ${_name} _rank)
    if(_rank GREATER -1)
        list(LENGTH VELMORA_LONG_TESTS _count)
        math(EXPR _cost "1000 + 100 * (${_count} - ${_rank})")
        set_tests_properties(${_name} PROPERTIES COST ${_cost})
    endif()
endfunction()

# velmora_add_qml_module(<target> URI <uri>)
# Makes the library <target> a QML module with every .qml file directly in
# the calling folder. A file that starts with "pragma Singleton" becomes a
# singleton type, so adding a view never needs a change here. The module's
# registration is linked in by the library itself (NO_PLUGIN).
function(velmora_add_qml_module target)
    cmake_parse_arguments(ARG "" "URI" "" ${ARGN})
    file(GLOB _qml RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qml ${CMAKE_CURRENT_SOURCE_DIR}/*.js)
    foreach(_file IN LISTS _qml)
        file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${_file} _head LIMIT_COUNT 5)
        if(_head MATCHES "pragma Singleton")
            set_source_files_properties(${_file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
        endif()
    endforeach()
    string(REPLACE "." "/" _path ${ARG_URI})
    qt_add_qml_module(${target}
        URI ${ARG_URI}
        VERSION 1.0
        RESOURCE_PREFIX /qt/qml
        OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${_path}
        NO_PLUGIN
        QML_FILES ${_qml})
endfunction()
