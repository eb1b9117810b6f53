# cmake -DDLL=path -DOBJDUMP=path -P CheckExportsImports.cmake
cmake_minimum_required(VERSION 3.25)
# Fails unless the DLL exports exactly the twenty entry points by name and
# imports nothing but DLLs of the system itself.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

set(expected
  CDelAddToDadorer CDelCheckIn CDelCheckOut CDelCloseDadorer CDelCorvid CDelCreateDadorer
  CDelDadorerChange CDelDadorerClosing CDelDadorerOpened CDelDadorerOpening CDelFileClosing
  CDelFileOpened CDelFileOpening CDelOpenDadorer CDelRemovedFromDadorer CDelSelectSubproject
  CDelShutDown CDelTestExistenceOfSession GetFile GetFileTest)

# The export name table: lines "\t[ n] Name" after "[Ordinal/Name Pointer] Table".
# Square brackets mean something in CMake lists, so they become "<" and ">".
string(REPLACE "[" "<" dump "${dump}")
string(REPLACE "]" ">" dump "${dump}")
string(REGEX MATCH "<Ordinal/Name Pointer> Table[^\n]*\n(([ \t]+<[ 0-9]+>[^\n]*\n)*)" _ "${dump}")
set(table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL ">[ \t]+[^ \t\n]+" entries "${table}")
set(exports)
foreach(e ${entries})
  string(REGEX REPLACE "^>[ \t]+" "" name "${e}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
list(SORT expected)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports of ${DLL}:\n  ${exports}\nexpected:\n  ${expected}")
endif()

# Every "DLL Name:" must be one the system ships.
set(system_dlls
  advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll kernel32.dll
  msvcrt.dll ole32.dll oleaut32.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll
  uxtheme.dll version.dll winmm.dll ws2_32.dll mswsock.dll iphlpapi.dll secur32.dll ntdll.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${DLL}")
endif()
foreach(i ${imports})
  string(REGEX REPLACE "DLL Name: " "" dll "${i}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${DLL} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
list(LENGTH exports n)
message(STATUS "${DLL}: ${n} exports, imports: ${imports}")
