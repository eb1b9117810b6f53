# Settings every component shares: warnings, static Windows modules,
# sanitizers for native test builds, and the GoogleTest targets.
include_guard(GLOBAL)

option(CORVID_SANITIZE "Build native code with AddressSanitizer and UBSan" OFF)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(WIN32)
  # Every shipped module is self-contained: no runtime DLLs beside it.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
  set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
  set(CMAKE_MODULE_LINKER_FLAGS "${CMAKE_MODULE_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
elseif(NOT CORVID_SANITIZE)
  # Native programs carry their C++ runtime and the engine's libraries
  # (libgcrypt, zlib) inside too: every command is a new process, and
  # loading those shared libraries and resolving their symbols at each start
  # cost a millisecond or two, as much as a sweep over a thousand files. The
  # C library stays shared.
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static-libgcc -static-libstdc++")
  set(ZLIB_USE_STATIC_LIBS ON)
  set(CORVID_PREFER_STATIC ON)
endif()

# A native library the engine links (gcrypt, gpg-error) into `var`: its
# static archive where programs carry their libraries inside, else the shared
# one. One cache entry per library, whichever target asks first.
function(corvid_native_library var name)
  if(CORVID_PREFER_STATIC)
    find_library(${var} NAMES lib${name}.a ${name} REQUIRED)
  else()
    find_library(${var} NAMES ${name} REQUIRED)
  endif()
endfunction()

if(CORVID_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# GoogleTest: Debian's prebuilt libraries natively, the sources for mingw.
if(WIN32)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(CORVID_GTEST_LIBS gtest gmock)
  set(CORVID_GTEST_MAIN gtest_main)
else()
  find_package(GTest REQUIRED)
  set(CORVID_GTEST_LIBS GTest::gtest GTest::gmock)
  set(CORVID_GTEST_MAIN GTest::gtest_main)
endif()

# corvid_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [NO_MAIN] [LABELS l] [TIMEOUT s])
# One executable, run once by ctest (under Wine when cross-compiling): Wine
# start-up costs seconds, so the cases are never run one process each.
function(corvid_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${CORVID_GTEST_LIBS})
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${CORVID_GTEST_LIBS} ${CORVID_GTEST_MAIN})
  endif()
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  else()
    # Native suites run in a fresh order each time (the seed is printed), so
    # a test that leans on another's leftovers fails instead of passing.
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no --gtest_shuffle)
    # What the library keeps per user between runs (the workspace record)
    # goes to the build tree, never to the home folder of whoever runs them.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
                         "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(WIN32)
    # Windows tests share one X display, and with it one focus and one
    # foreground window: two of them side by side steal each other's focus
    # and answer each other's message boxes. They run one at a time.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_desktop)
  endif()
endfunction()

# corvid_version_resource(TARGET "What it is" FILE_NAME)
# A Windows module's version resource (what Explorer's Properties > Details
# shows), made from the project's version (VERSION at the top).
function(corvid_version_resource target description file_name)
  if(NOT WIN32)
    return()
  endif()
  set(CORVID_RC_DESCRIPTION "${description}")
  set(CORVID_RC_FILE_NAME "${file_name}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(CORVID_RC_FILE_TYPE VFT_DLL)
  else()
    set(CORVID_RC_FILE_TYPE VFT_APP)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# A network share \\SERVER\SHARE for the Windows tests: Wine maps
# $WINEPREFIX/dosdevices/unc/SERVER/SHARE onto a folder, here `folder` (made
# when missing). A test that needs it requires the fixture `fixture`.
function(corvid_map_unc_share fixture server share folder)
  add_test(NAME ${fixture}_setup COMMAND sh -c
    "test -n \"$WINEPREFIX\" && mkdir -p '${folder}' \"$WINEPREFIX/dosdevices/unc/${server}\" && ln -sfn '${folder}' \"$WINEPREFIX/dosdevices/unc/${server}/${share}\"")
  set_tests_properties(${fixture}_setup PROPERTIES FIXTURES_SETUP ${fixture})
endfunction()
