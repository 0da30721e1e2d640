# Checks a Windows program as a player's system will load it: every DLL it
# imports is one that Windows itself has (a runtime or library DLL from the
# build would be missing on the player's machine), and it runs in the
# subsystem it should: the window as a GUI program, with no console.
#
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -DSYSTEM_FOLDER=<system32>
#         -DSUBSYSTEM=<"Windows GUI" | "Windows CUI" | ""> -P check-imports.cmake
#
# SYSTEM_FOLDER is the system folder of a Windows installation (the Wine
# prefix's drive_c/windows/system32 under Wine): what is in it, Windows has.
cmake_minimum_required(VERSION 3.25)
foreach(variable OBJDUMP PROGRAM SYSTEM_FOLDER)
  if(NOT ${variable})
    message(FATAL_ERROR "check-imports: ${variable} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${SYSTEM_FOLDER}")
  message(FATAL_ERROR "check-imports: no system folder at ${SYSTEM_FOLDER}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check-imports: ${OBJDUMP} could not read ${PROGRAM}")
endif()

file(GLOB system_files RELATIVE "${SYSTEM_FOLDER}" "${SYSTEM_FOLDER}/*")
string(TOLOWER "${system_files}" system_files)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "check-imports: ${PROGRAM} imports nothing: not the program expected")
endif()
set(foreign "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  if(NOT name IN_LIST system_files)
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "check-imports: ${PROGRAM} needs DLLs that Windows does not have: ${foreign}")
endif()

if(SUBSYSTEM)
  string(REGEX MATCH "Subsystem[ \t]+[0-9a-fA-F]+[ \t]+\\(([^)]*)\\)" found "${headers}")
  if(NOT CMAKE_MATCH_1 STREQUAL SUBSYSTEM)
    message(FATAL_ERROR "check-imports: ${PROGRAM} runs as \"${CMAKE_MATCH_1}\", not \"${SUBSYSTEM}\"")
  endif()
endif()
