# How every target of this project is compiled and linked: one INTERFACE
# target, velmora_compile_options, that every library, the program, every
# test and every benchmark links, and the precompiled headers they share.

option(VELMORA_WERROR "Fail the build on a compiler warning (CI turns this on)" OFF)
option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELMORA_PCH "Precompile the Qt and standard library headers" ON)
set(VELMORA_LINKER "" CACHE STRING
    "Linker passed as -fuse-ld= (mold, lld, gold, bfd); empty: mold or lld when installed")

add_library(velmora_compile_options INTERFACE)

# Warnings matter for our code only: Qt's and the system's headers come in
# with -isystem, and the code Qt generates (moc, rcc, qmlcachegen, QML type
# registration) gets -w below.
target_compile_options(velmora_compile_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:
        -Wall -Wextra -Wpedantic
        -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override
        -Wcast-qual -Wformat=2 -Wimplicit-fallthrough -Wextra-semi
        -Wmissing-declarations -Wunused -Wundef
        -Winvalid-pch>
    $<$<BOOL:${VELMORA_WERROR}>:-Werror>)

# The build `make run` and `make test` share (RelWithDebInfo) carries line
# tables only (-g1): backtraces, sanitizer reports and perf still name
# functions, files and lines, while the build takes about a third less time
# and a third of the disk, since every test links the libraries' debug
# information again. A Debug build keeps the debugger's full view.
target_compile_options(velmora_compile_options INTERFACE
    $<$<AND:$<CONFIG:RelWithDebInfo>,$<COMPILE_LANGUAGE:CXX>>:-g1>)

# Qt's stricter API: no implicit QString/QUrl conversions to bytes or from
# plain strings, no Qt-only loops or iterators, no narrowing through
# connect(), nothing deprecated in the Qt the project builds against.
target_compile_definitions(velmora_compile_options INTERFACE
    QT_NO_FOREACH
    QT_NO_JAVA_STYLE_ITERATORS
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CAST_TO_ASCII
    QT_STRICT_ITERATORS
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)

if(VELMORA_SANITIZE)
    set(_sanitize -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_compile_options(velmora_compile_options INTERFACE ${_sanitize})
    target_link_options(velmora_compile_options INTERFACE ${_sanitize})
    # GCC's manual warns that the sanitizers' instrumentation makes
    # -Wmaybe-uninitialized report what cannot happen (Qt's strings in a
    # std::optional, for one): the plain build keeps that warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(velmora_compile_options INTERFACE
            $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
    endif()
endif()

# Linking some hundred test programs against the static libraries is most
# of a build's time with the default linker.
include(CheckLinkerFlag)
if(VELMORA_LINKER)
    set(_linkers ${VELMORA_LINKER})
else()
    set(_linkers mold lld)
endif()
foreach(_linker IN LISTS _linkers)
    check_linker_flag(CXX -fuse-ld=${_linker} VELMORA_HAVE_LINKER_${_linker})
    if(VELMORA_HAVE_LINKER_${_linker})
        target_link_options(velmora_compile_options INTERFACE -fuse-ld=${_linker})
        message(STATUS "Linking with ${_linker}")
        break()
    elseif(VELMORA_LINKER)
        message(FATAL_ERROR "VELMORA_LINKER=${VELMORA_LINKER}: the compiler cannot link with -fuse-ld=${_linker}")
    endif()
endforeach()

# The headers most of the code includes, parsed once per precompiled header
# instead of once per file. "core" is what the libraries up to capture see;
# "quick" adds Qt Quick for the layers above. Tests add Qt Test.
set(VELMORA_PCH_CORE
    <algorithm> <functional> <memory> <optional> <utility> <vector>
    <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir>
    <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QJsonArray>
    <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QList> <QtCore/QObject>
    <QtCore/QPointer> <QtCore/QSet> <QtCore/QString> <QtCore/QStringList>
    <QtCore/QThread> <QtCore/QTimer> <QtCore/QUrl> <QtCore/QVariant>
    <QtGui/QGuiApplication> <QtGui/QImage>
    <QCoro/QCoroTask>)
set(VELMORA_PCH_QUICK ${VELMORA_PCH_CORE}
    <QtQml/QQmlEngine> <QtQml/qqmlregistration.h> <QtQuick/QQuickItem> <QtQuick/QQuickWindow>)
set(VELMORA_PCH_TEST <QtTest/QtTest> <QtTest/QSignalSpy>)

# velmora_target_defaults(<target> [PCH core|quick|test-core|test-quick])
# Links the compile options and gives <target> the precompiled header of
# that kind: the first target of a kind builds it, the others reuse it.
# Tests share one per folder, since Qt Test's headers read the folder's path.
function(velmora_target_defaults target)
    cmake_parse_arguments(ARG "" "PCH" "" ${ARGN})
    target_link_libraries(${target} PRIVATE velmora_compile_options)
    # The program's own code builds strings without temporaries; tests keep
    # plain QString sums, which read more simply in their tables.
    if(NOT ARG_PCH MATCHES "^test-")
        target_compile_definitions(${target} PRIVATE QT_USE_QSTRINGBUILDER)
    endif()
    if(NOT VELMORA_PCH OR NOT ARG_PCH)
        return()
    endif()
    if(ARG_PCH MATCHES "^test-")
        string(MAKE_C_IDENTIFIER "${CMAKE_CURRENT_SOURCE_DIR}" _folder)
        set(_key "VELMORA_PCH_OWNER_${ARG_PCH}_${_folder}")
    else()
        set(_key "VELMORA_PCH_OWNER_${ARG_PCH}")
    endif()
    get_property(_owner GLOBAL PROPERTY ${_key})
    if(_owner)
        target_precompile_headers(${target} REUSE_FROM ${_owner})
        return()
    endif()
    if(ARG_PCH STREQUAL "core")
        set(_headers ${VELMORA_PCH_CORE})
    elseif(ARG_PCH STREQUAL "quick")
        set(_headers ${VELMORA_PCH_QUICK})
    elseif(ARG_PCH STREQUAL "test-core")
        set(_headers ${VELMORA_PCH_CORE} ${VELMORA_PCH_TEST})
    elseif(ARG_PCH STREQUAL "test-quick")
        set(_headers ${VELMORA_PCH_QUICK} ${VELMORA_PCH_TEST})
    else()
        message(FATAL_ERROR "velmora_target_defaults(${target}): unknown PCH kind '${ARG_PCH}'")
    endif()
    target_precompile_headers(${target} PRIVATE ${_headers})
    set_property(GLOBAL PROPERTY ${_key} ${target})
endfunction()

# Run once every folder has been added, so that the order of the folders
# does not matter and Qt's own targets (resources, QML caches) exist.
function(velmora_finish_targets)
    set(_dirs ${CMAKE_SOURCE_DIR})
    set(_bad)
    while(_dirs)
        list(POP_FRONT _dirs _dir)
        get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
        list(APPEND _dirs ${_sub})
        get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(_target IN LISTS _targets)
            get_target_property(_type ${_target} TYPE)
            if(_type STREQUAL "UTILITY")
                continue()
            endif()
            # A velmora_* name linked anywhere must be one of the build's
            # targets: a misspelt library would otherwise become a plain -l
            # flag, or be skipped.
            set(_linked)
            if(NOT _type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(_linked ${_target} LINK_LIBRARIES)
            endif()
            get_target_property(_interface ${_target} INTERFACE_LINK_LIBRARIES)
            foreach(_lib IN LISTS _linked _interface)
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
                if(_lib MATCHES "^velmora_" AND NOT TARGET ${_lib})
                    list(APPEND _bad "${_lib} (linked by ${_target})")
                endif()
            endforeach()
            if(_type STREQUAL "INTERFACE_LIBRARY")
                continue()
            endif()
            # Code that moc, rcc, qmlcachegen and qmltyperegistrar write is
            # not ours to fix (Qt's object libraries take the options of the
            # target they belong to): no Qt version's output may fail -Werror.
            get_target_property(_binary_dir ${_target} BINARY_DIR)
            if(_target MATCHES "_(qmlcache|resources_[0-9]+)$")
                set_property(TARGET ${_target} APPEND PROPERTY COMPILE_OPTIONS -w)
            endif()
            get_target_property(_sources ${_target} SOURCES)
            list(FILTER _sources INCLUDE REGEX "/\\.rcc/|_qmltyperegistrations\\.cpp$")
            set_source_files_properties(${_binary_dir}/${_target}_autogen/mocs_compilation.cpp ${_sources}
                TARGET_DIRECTORY ${_target} PROPERTIES COMPILE_OPTIONS -w)
        endforeach()
    endwhile()
    if(_bad)
        list(REMOVE_DUPLICATES _bad)
        list(JOIN _bad "\n  " _bad)
        message(FATAL_ERROR "Unknown velmora library:\n  ${_bad}\nNo target of that name exists: check its spelling.")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmora_finish_targets)
