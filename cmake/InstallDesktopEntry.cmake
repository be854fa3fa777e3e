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

# Written into a folder of this prefix's own: installs of one build into
# two prefixes at once (parallel test runs do it) would otherwise write one
# file, and one could install the other's Exec or find its file gone.
string(SHA1 _prefix_tag "${_full_DATADIR}")
get_filename_component(_entry_name "${VELMORA_DESKTOP_OUTPUT}" NAME)
get_filename_component(_entry_folder "${VELMORA_DESKTOP_OUTPUT}" DIRECTORY)
set(_entry_folder "${_entry_folder}/install-${_prefix_tag}")
configure_file("${VELMORA_DESKTOP_TEMPLATE}" "${_entry_folder}/${_entry_name}" @ONLY)
file(INSTALL DESTINATION "${_full_DATADIR}/applications" TYPE FILE FILES "${_entry_folder}/${_entry_name}")
file(REMOVE_RECURSE "${_entry_folder}")
