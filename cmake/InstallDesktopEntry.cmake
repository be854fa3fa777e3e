# Install-time step: writes the desktop entry with the installed program's
# full path in Exec and installs it. Set before it runs: VELMORA_DESKTOP_TEMPLATE,
# VELMORA_DESKTOP_OUTPUT, VELMORA_ICON_NAME, VELMORA_INSTALL_BINDIR and
# VELMORA_INSTALL_DATADIR (relative to the prefix, or absolute).

foreach(_dir BINDIR DATADIR)
    if(IS_ABSOLUTE "${VELMORA_INSTALL_${_dir}}")
        set(_full_${_dir} "${VELMORA_INSTALL_${_dir}}")
    else()
        set(_full_${_dir} "${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_${_dir}}")
    endif()
endforeach()

# The program as the one argument of Exec: quoted when it holds anything
# but plain path characters, with the characters the Exec rules reserve
# escaped and "%" doubled, then the value's own escape of "\".
set(_program "${_full_BINDIR}/velmora")
if(_program MATCHES "^[-A-Za-z0-9_./+,:@]+$")
    set(VELMORA_DESKTOP_EXEC "${_program}")
else()
    set(_quoted "${_program}")
    string(REPLACE "\\" "\\\\" _quoted "${_quoted}")
    string(REPLACE "\"" "\\\"" _quoted "${_quoted}")
    string(REPLACE "`" "\\`" _quoted "${_quoted}")
    string(REPLACE "$" "\\$" _quoted "${_quoted}")
    string(REPLACE "%" "%%" _quoted "${_quoted}")
    set(_quoted "\"${_quoted}\"")
    string(REPLACE "\\" "\\\\" _quoted "${_quoted}")
    set(VELMORA_DESKTOP_EXEC "${_quoted}")
endif()

configure_file("${VELMORA_DESKTOP_TEMPLATE}" "${VELMORA_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${_full_DATADIR}/applications" TYPE FILE FILES "${VELMORA_DESKTOP_OUTPUT}")
