# Helpers for end-to-end tests of the real program against a test site on
# 127.0.0.1. Include from a test area's CMakeLists.txt:
#
#   include("${PROJECT_SOURCE_DIR}/tests/support/DesktopTest.cmake")
#
# tovlen_add_site_variant(<target> PORT <port> [PATH </start/path>]
#                         [WINDOW <key> <json value> ...] [DOMAINS <host> ...])
#   Builds the program with test documents made from config/wrapper.json and
#   config/shell.json: the start address is http://127.0.0.1:<port><path>
#   (PATH defaults to "/"), each WINDOW pair sets one key of the window entry
#   (e.g. WINDOW disabled_web_shortcuts true), and the remote-domain access
#   for window "wexo" goes to "127.0.0.1" and to every host of DOMAINS (outside
#   names that a test serves through its proxy, in a private network). Sets
#   the target property TOVLEN_SITE_PORT.
#
# tovlen_add_desktop_test(<name> SCRIPT <script.py> VARIANT <target>
#                         [ARGS ...] [TIMEOUT <seconds>])
#   Registers `python3 <script.py> ARGS` with ctest. The script finds the
#   program in TOVLEN_PROGRAM, the site's port in TOVLEN_SITE_PORT and this
#   folder on PYTHONPATH (import e2e). Tests of variants with the same port
#   hold the same RESOURCE_LOCK, so ctest -j never runs two of them at once.
#   Each test runs on a virtual desktop of its own (scripts/with-desktop).
include_guard(GLOBAL)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Likewise: the interpreter found here is not seen from other folders.
set(TOVLEN_E2E_PYTHON "${Python3_EXECUTABLE}" CACHE INTERNAL "The end-to-end tests' interpreter")
# A cache entry, not a variable: the include guard makes later includes from
# other folders skip this line, and they need the folder all the same.
set(TOVLEN_E2E_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "The end-to-end harness")

function(tovlen_add_site_variant target)
  cmake_parse_arguments(ARG "" "PORT;PATH" "WINDOW;DOMAINS" ${ARGN})
  if(NOT ARG_PORT)
    message(FATAL_ERROR "tovlen_add_site_variant(${target}): PORT is required")
  endif()
  if(NOT DEFINED ARG_PATH)
    set(ARG_PATH "/")
  endif()

  file(READ "${PROJECT_SOURCE_DIR}/config/wrapper.json" wrapper)
  string(JSON wrapper SET "${wrapper}" windows 0 url "\"http://127.0.0.1:${ARG_PORT}${ARG_PATH}\"")
  list(LENGTH ARG_WINDOW count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "tovlen_add_site_variant(${target}): WINDOW takes key/value pairs")
  endif()
  while(ARG_WINDOW)
    list(POP_FRONT ARG_WINDOW key value)
    string(JSON wrapper SET "${wrapper}" windows 0 ${key} "${value}")
  endwhile()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_documents")
  file(READ "${PROJECT_SOURCE_DIR}/config/shell.json" shell)
  # The documents live in the build tree: the folders and files that the
  # shell document names are reached from there.
  file(RELATIVE_PATH source "${dir}" "${PROJECT_SOURCE_DIR}")
  string(JSON shell SET "${shell}" build distDir "\"${source}/dist\"")
  string(JSON shell SET "${shell}" build devPath "\"${source}/dist\"")
  string(JSON shell SET "${shell}" orvel systemTray iconPath "\"${source}/icons/icon.ico\"")
  set(access "[]")
  set(index 0)
  foreach(domain IN ITEMS 127.0.0.1 ${ARG_DOMAINS})
    string(JSON access SET "${access}" ${index}
           "{\"domain\": \"${domain}\", \"windows\": [\"wexo\"], \"enableOrvelAPI\": true}")
    math(EXPR index "${index} + 1")
  endforeach()
  string(JSON shell SET "${shell}" orvel security dangerousRemoteDomainIpcAccess "${access}")

  # Written through configure_file so that an unchanged document does not
  # rebuild the variant at every configure.
  file(WRITE "${dir}/wrapper.json.in" "${wrapper}\n")
  file(WRITE "${dir}/shell.json.in" "${shell}\n")
  configure_file("${dir}/wrapper.json.in" "${dir}/wrapper.json" COPYONLY)
  configure_file("${dir}/shell.json.in" "${dir}/shell.json" COPYONLY)

  tovlen_add_variant(${target} WRAPPER "${dir}/wrapper.json" SHELL "${dir}/shell.json")
  set_target_properties(${target} PROPERTIES TOVLEN_SITE_PORT ${ARG_PORT})
endfunction()

function(tovlen_add_desktop_test name)
  cmake_parse_arguments(ARG "" "SCRIPT;VARIANT;TIMEOUT" "ARGS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  get_target_property(port ${ARG_VARIANT} TOVLEN_SITE_PORT)
  # Each test gets a virtual desktop of its own: key presses, clicks and
  # window focus of tests running side by side cannot mix.
  add_test(NAME ${name}
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-desktop"
                   "${TOVLEN_E2E_PYTHON}" "${ARG_SCRIPT}" ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TOVLEN_PROGRAM=$<TARGET_FILE:${ARG_VARIANT}>;TOVLEN_SITE_PORT=${port};PYTHONPATH=${TOVLEN_E2E_SUPPORT_DIR};PYTHONDONTWRITEBYTECODE=1"
    RESOURCE_LOCK "tovlen_site_port_${port}"
    LABELS desktop
    TIMEOUT ${ARG_TIMEOUT})
endfunction()
