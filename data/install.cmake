# The steps of an installation that plain install() rules cannot take. The
# desktop entry names the installed program by its absolute path (a
# launcher's PATH often lacks ~/.local/bin), and a list of what was installed
# is kept in the prefix, so scripts/uninstall removes exactly that, and the
# folders the installation made, with nothing but the prefix to go on.
# Included by the install script, where CMAKE_INSTALL_PREFIX is the prefix of
# this installation (cmake --install --prefix included) and DESTDIR, when set,
# is where the prefix is staged.

# A prefix given as a relative path is taken from the working folder, as
# file(INSTALL) takes it; the entry's Exec and the list need it whole.
get_filename_component(CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# Where the prefix's files are written now.
function(lorvane_staged_root out)
  set(${out} "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" PARENT_SCOPE)
endfunction()

# Installs the file `staged` into the folder `folder` of the prefix as `name`.
# The copy there goes first: file(INSTALL) would keep it as up to date when
# the two were written within the same second, though they differ.
macro(lorvane_install_written staged folder name)
  lorvane_staged_root(lorvane_root)
  file(REMOVE "${lorvane_root}/${folder}/${name}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${folder}" TYPE FILE FILES "${staged}"
    RENAME "${name}")
endmacro()

# Before anything is installed: notes which of `folders` (relative to the
# prefix) and their parents are missing, so the installation makes them, and
# takes over the list of an earlier installation into this prefix, so that
# one uninstall removes what several installs put there.
function(lorvane_begin_install manifest)
  lorvane_staged_root(root)
  set(made)
  foreach(folder IN LISTS ARGN)
    while(NOT folder STREQUAL "" AND NOT folder STREQUAL ".")
      if(NOT IS_DIRECTORY "${root}/${folder}")
        list(APPEND made "${folder}/")
      endif()
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  set(earlier)
  if(EXISTS "${root}/${manifest}")
    file(STRINGS "${root}/${manifest}" earlier REGEX "^[^#]")
  endif()
  set_property(GLOBAL PROPERTY LORVANE_INSTALLED ${earlier} ${made})
endfunction()

# The Exec value that runs `program`: quoted by the desktop entry rules when
# the path holds a character they reserve, with % doubled.
function(lorvane_exec_value out program)
  string(REPLACE "%" "%%" value "${program}")
  if(value MATCHES "[^A-Za-z0-9/._+,=@%-]")
    # Inside quotes \ " ` $ take a backslash, and every backslash is written
    # twice in the file.
    string(REPLACE "\\" "\\\\\\\\" value "${value}")
    string(REPLACE "\"" "\\\\\"" value "${value}")
    string(REPLACE "`" "\\\\`" value "${value}")
    string(REPLACE "$" "\\\\$" value "${value}")
    set(value "\"${value}\"")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Installs the desktop entry `template` into `datadir`/applications with its
# Exec line naming the program installed in `bindir`; `staged` is a file of
# the build folder to write it to first.
function(lorvane_install_desktop_entry template staged bindir datadir)
  set(program "${bindir}/lorvane-desktop")
  if(NOT IS_ABSOLUTE "${program}")
    set(program "${CMAKE_INSTALL_PREFIX}/${program}")
  endif()
  cmake_path(SET program NORMALIZE "${program}")
  lorvane_exec_value(exec "${program}")
  file(READ "${template}" entry)
  string(REGEX MATCH "\nExec=[^\n]*" line "${entry}")
  string(REPLACE "${line}" "\nExec=${exec}" entry "${entry}")
  file(WRITE "${staged}" "${entry}")
  get_filename_component(name "${template}" NAME)
  lorvane_install_written("${staged}" "${datadir}/applications" "${name}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# After everything else is installed: writes the list of installed files and
# made folders into the prefix at `manifest` (through `staged`, a file of the
# build folder), the list itself included.
function(lorvane_end_install manifest staged)
  get_property(paths GLOBAL PROPERTY LORVANE_INSTALLED)
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)  # named without DESTDIR
    file(RELATIVE_PATH relative "${CMAKE_INSTALL_PREFIX}" "${file}")
    list(APPEND paths "${relative}")
  endforeach()
  list(APPEND paths "${manifest}")
  list(REMOVE_DUPLICATES paths)
  list(SORT paths)
  list(JOIN paths "\n" lines)
  file(WRITE "${staged}"
    "# What Lorvane's installation put into this prefix, relative to it; a folder\n"
    "# (ending in /) was made by it. scripts/uninstall removes them.\n"
    "${lines}\n")
  get_filename_component(folder "${manifest}" DIRECTORY)
  get_filename_component(name "${manifest}" NAME)
  lorvane_install_written("${staged}" "${folder}" "${name}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# Brings the icon and desktop-entry caches of the prefix up to date where the
# desktop keeps one (a system prefix); makes none where there is none. A
# failure changes nothing: the desktop then reads the folders themselves.
function(lorvane_refresh_caches datadir)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()  # a staged installation: the package's own scripts do this
  endif()
  set(icons "${CMAKE_INSTALL_PREFIX}/${datadir}/icons/hicolor")
  set(applications "${CMAKE_INSTALL_PREFIX}/${datadir}/applications")
  find_program(icon_cache gtk-update-icon-cache)
  if(icon_cache AND EXISTS "${icons}/icon-theme.cache")
    execute_process(COMMAND "${icon_cache}" -q -t -f "${icons}" RESULT_VARIABLE ignored)
  endif()
  find_program(desktop_database update-desktop-database)
  if(desktop_database AND EXISTS "${applications}/mimeinfo.cache")
    execute_process(COMMAND "${desktop_database}" -q "${applications}" RESULT_VARIABLE ignored)
  endif()
endfunction()
