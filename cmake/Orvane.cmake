# Shared helpers for the project's targets.

set(ORVANE_WARNING_FLAGS -Wall -Wextra)
if(ORVANE_WARNINGS_AS_ERRORS)
  list(APPEND ORVANE_WARNING_FLAGS -Werror)
endif()

if(ORVANE_SANITIZE)
  add_compile_options(-fsanitize=${ORVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ORVANE_SANITIZE})
endif()

if(WIN32)
  include(WindowsLeftOut)
  include(WindowsProgram)
endif()

# orvane_add_layers(<folder>...): adds top-level folders in the order given (lowest layer
# first). With ORVANE_ONLY set, a folder is added only when the list names it or a folder
# inside it.
function(orvane_add_layers)
  foreach(layer IN LISTS ARGN)
    set(wanted TRUE)
    if(ORVANE_ONLY)
      set(wanted FALSE)
      foreach(only IN LISTS ORVANE_ONLY)
        if(only STREQUAL layer OR only MATCHES "^${layer}/")
          set(wanted TRUE)
        endif()
      endforeach()
    endif()
    if(wanted AND WIN32 AND DEFINED ORVANE_WINDOWS_LEFT_OUT_${layer})
      message(STATUS "Left out on Windows: ${layer}: ${ORVANE_WINDOWS_LEFT_OUT_${layer}}")
      set(wanted FALSE)
    endif()
    if(wanted)
      add_subdirectory(${layer})
    endif()
  endforeach()
endfunction()

# orvane_add_subfolders(): adds every sub-folder of the current folder that has a
# CMakeLists.txt, in name order; each is a target group of its own. ORVANE_ONLY (a list such
# as "base/url;bridge/core") narrows a build to some folders while others are half-written in
# the same tree.
function(orvane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *)
  list(SORT children)
  foreach(child IN LISTS children)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
    if(ORVANE_ONLY AND NOT rel IN_LIST ORVANE_ONLY)
      continue()
    endif()
    if(WIN32 AND DEFINED ORVANE_WINDOWS_LEFT_OUT_${rel})
      message(STATUS "Left out on Windows: ${rel}: ${ORVANE_WINDOWS_LEFT_OUT_${rel}}")
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Headers are included by their path from the project root, for example
# #include "base/url/url.hpp", but a target sees only the folders of the modules it links.
# orvane_module_includes(<out> [<folder>]) sets <out> to the include folder that exposes one
# module folder (default: the current one) and nothing else: a folder under the build tree
# that holds, at the module's path, a link to each of its files and sub-folders (sub-folders
# that are modules of their own are left out). A module that includes a header of a module
# it does not link therefore fails to build; tools/layers/check-layers.py checks the order.
function(orvane_module_includes out)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 1)
    set(folder ${ARGV1})
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
  string(REPLACE "/" "+" key "${rel}")
  set(stage ${CMAKE_BINARY_DIR}/module-include/${key})
  get_property(done GLOBAL PROPERTY orvane_staged_${key})
  if(NOT done)
    set_property(GLOBAL PROPERTY orvane_staged_${key} TRUE)
    file(MAKE_DIRECTORY ${stage}/${rel})
    # Links left from an earlier layout of the folder go first.
    file(GLOB stale LIST_DIRECTORIES true ${stage}/${rel}/*)
    foreach(link IN LISTS stale)
      if(IS_SYMLINK ${link})
        file(REMOVE ${link})
      endif()
    endforeach()
    file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*)
    foreach(entry IN LISTS entries)
      if(entry STREQUAL "CMakeLists.txt" OR EXISTS ${folder}/${entry}/CMakeLists.txt)
        continue()
      endif()
      file(CREATE_LINK ${folder}/${entry} ${stage}/${rel}/${entry} SYMBOLIC)
    endforeach()
  endif()
  set(${out} ${stage} PARENT_SCOPE)
endfunction()

# orvane_library(NAME <name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# Creates target orvane_<name> (alias orvane::<name>) exposing the current folder's headers.
# Without SOURCES the library is header only (an interface library).
function(orvane_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  orvane_module_includes(includes)
  if(NOT L_SOURCES)
    add_library(orvane_${L_NAME} INTERFACE)
    add_library(orvane::${L_NAME} ALIAS orvane_${L_NAME})
    target_include_directories(orvane_${L_NAME} INTERFACE ${includes})
    target_link_libraries(orvane_${L_NAME} INTERFACE ${L_DEPS})
    return()
  endif()
  add_library(orvane_${L_NAME} STATIC ${L_SOURCES})
  add_library(orvane::${L_NAME} ALIAS orvane_${L_NAME})
  target_include_directories(orvane_${L_NAME} PUBLIC ${includes})
  target_compile_options(orvane_${L_NAME} PRIVATE ${ORVANE_WARNING_FLAGS})
  target_link_libraries(orvane_${L_NAME} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
endfunction()

# The tests' own helpers (tests/support), which every test and fuzz target may use.
orvane_module_includes(test_support_includes ${PROJECT_SOURCE_DIR}/tests/support)
add_library(orvane_test_support STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/support/source_tree.cpp)
add_library(orvane::test_support ALIAS orvane_test_support)
target_include_directories(orvane_test_support PUBLIC ${test_support_includes})
target_compile_definitions(orvane_test_support PRIVATE
  ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_compile_options(orvane_test_support PRIVATE ${ORVANE_WARNING_FLAGS})

# orvane_program_includes(<target>): a test or fuzz target made in the current folder sees
# that folder's headers and the tests' helpers.
function(orvane_program_includes target)
  orvane_module_includes(includes)
  target_include_directories(${target} PRIVATE ${includes})
  target_link_libraries(${target} PRIVATE orvane::test_support)
endfunction()

# orvane_cross_test_arguments(<out> <test program>): the GoogleTest arguments a cross build runs
# the program with: every case but those cmake/WindowsLeftOut.cmake names (each reported).
function(orvane_cross_test_arguments out program)
  set(filter "")
  foreach(case IN LISTS ORVANE_WINDOWS_LEFT_OUT_CASES_${program})
    string(APPEND filter ":${case}")
    message(STATUS "Left out on Windows: ${program} ${case}: ${ORVANE_WINDOWS_LEFT_OUT_${case}}")
  endforeach()
  set(arguments --gtest_color=no)
  if(filter)
    string(SUBSTRING "${filter}" 1 -1 filter)
    list(APPEND arguments "--gtest_filter=-${filter}")
  endif()
  set(${out} ${arguments} PARENT_SCOPE)
endfunction()

# orvane_test(NAME <name> SOURCES ... [DEPS ...] [LABELS ...] [UNREGISTERED])
# A GoogleTest executable registered with CTest, one CTest entry per test case (in a cross
# build, one entry for the whole program). UNREGISTERED builds it only, for a folder that
# runs it in a harness of its own.
function(orvane_test)
  if(NOT ORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "UNREGISTERED" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  if(WIN32 AND DEFINED ORVANE_WINDOWS_LEFT_OUT_${T_NAME})
    message(STATUS "Left out on Windows: ${T_NAME}: ${ORVANE_WINDOWS_LEFT_OUT_${T_NAME}}")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  orvane_program_includes(${T_NAME})
  target_compile_options(${T_NAME} PRIVATE ${ORVANE_WARNING_FLAGS})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_UNREGISTERED)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One emulator process runs every case of the program: a start under wine costs seconds,
    # and discovering the cases would cost one more. Cases that cannot mean anything there
    # are named with their reason in cmake/WindowsLeftOut.cmake.
    orvane_cross_test_arguments(arguments ${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${arguments})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
    return()
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# Fuzz builds (clang with libFuzzer): every library is instrumented for coverage and built
# with the sanitizers, so a fault anywhere under a fuzz target is reported.
if(ORVANE_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  # Programs other than the fuzz targets (the build tool tools/embed) link the runtimes too.
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
    # libstdc++ 12 offers <expected> only when __cpp_concepts reports 202002L. Clang 16
    # implements what that value stands for (conditionally trivial special members) but
    # still reports 201907L.
    add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
  endif()
endif()

# orvane_fuzzer(NAME <name> SOURCES ... DEPS ...): a libFuzzer target, only in fuzz builds.
function(orvane_fuzzer)
  if(NOT ORVANE_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  orvane_program_includes(${F_NAME})
  target_compile_options(${F_NAME} PRIVATE ${ORVANE_WARNING_FLAGS} -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_DEPS})
endfunction()

# orvane_e2e_test(NAME <ctest name> SCRIPT <file.py> [TIMEOUT s] [PROGRAM <target>] [ARGS ...])
# An end-to-end script run against the real program (or the variant PROGRAM names) under a
# private X server. Registered only
# when the program is built and the build points at a loopback terminal address trusted
# through the development authority (tools/test.sh configures such a build). Every such test
# serves the terminal's one port, so they take turns.
function(orvane_e2e_test)
  cmake_parse_arguments(E "" "NAME;SCRIPT;TIMEOUT;PROGRAM" "ARGS;ENVIRONMENT" ${ARGN})
  if(NOT TARGET orvane-terminal OR NOT ORVANE_DEV_CA_FILE
     OR NOT ORVANE_TERMINAL_URL MATCHES "^https://127\\.0\\.0\\.1:[0-9]+/$")
    return()
  endif()
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 240)
  endif()
  if(NOT E_PROGRAM)
    set(E_PROGRAM orvane-terminal)
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_filename_component(certs ${ORVANE_DEV_CA_FILE} DIRECTORY)
  add_test(NAME ${E_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/with-x.sh ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/${E_SCRIPT}
            ${E_ARGS} --program $<TARGET_FILE:${E_PROGRAM}> --url ${ORVANE_TERMINAL_URL} --certs ${certs})
  set_tests_properties(${E_NAME} PROPERTIES LABELS "e2e" TIMEOUT ${E_TIMEOUT} RESOURCE_LOCK orvane_terminal_port)
  if(E_ENVIRONMENT)
    set_tests_properties(${E_NAME} PROPERTIES ENVIRONMENT "${E_ENVIRONMENT}")
  endif()
endfunction()

# orvane_missing_tool(<what>): a tool that some tests need was not found, so they are not
# registered. Under continuous integration (CI set, and not "false" or "0") configuring stops,
# so that a run on an incomplete machine cannot pass by running fewer tests; elsewhere a
# warning says what is left out.
function(orvane_missing_tool what)
  if(NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false" AND NOT "$ENV{CI}" STREQUAL "0")
    message(FATAL_ERROR "missing under CI: ${what}")
  endif()
  message(WARNING "SKIPPED: ${what}")
endfunction()

# orvane_compiled_settings(<dir> <terminal> <endpoints> <pubkey> <ca> <version>)
# Writes <dir>/compiled_settings.inc, the settings a configuration record is compiled with.
function(orvane_compiled_settings dir terminal endpoints pubkey ca version)
  orvane_c_string(ORVANE_CFG_TERMINAL_URL "${terminal}")
  orvane_c_string(ORVANE_CFG_UPDATER_ENDPOINTS "${endpoints}")
  orvane_c_string(ORVANE_CFG_UPDATER_PUBKEY "${pubkey}")
  orvane_c_string(ORVANE_CFG_DEV_CA_FILE "${ca}")
  orvane_c_string(ORVANE_CFG_VERSION "${version}")
  configure_file(${PROJECT_SOURCE_DIR}/config/compiled_settings.inc.in ${dir}/compiled_settings.inc @ONLY)
endfunction()

# orvane_program_variant(<target> [ENDPOINTS <value>] [VERSION <value>] [RELEASE])
# The program again, from the same sources and libraries, with only the configuration record
# compiled anew with other updater endpoints or another version, for tests that need such a
# program; a second build of the whole program would double the build time of a test run.
# RELEASE compiles the program's own sources as a release build does (no development
# switches) with the release settings. The record's object file comes before the libraries
# on the link line, so the library's copy is never pulled in (a clash would fail the link,
# not go unnoticed). Every variant is built beside the program.
function(orvane_program_variant target)
  cmake_parse_arguments(V "RELEASE" "ENDPOINTS;VERSION" "" ${ARGN})
  set(terminal "${ORVANE_TERMINAL_URL}")
  set(pubkey "${ORVANE_UPDATER_PUBKEY}")
  set(ca "${ORVANE_DEV_CA_FILE}")
  if(V_RELEASE)
    set(terminal "${ORVANE_RELEASE_TERMINAL_URL}")
    set(pubkey "${ORVANE_RELEASE_UPDATER_PUBKEY}")
    set(ca "")
    if(NOT V_ENDPOINTS)
      set(V_ENDPOINTS "${ORVANE_RELEASE_UPDATER_ENDPOINTS}")
    endif()
  endif()
  if(NOT V_ENDPOINTS)
    set(V_ENDPOINTS "${ORVANE_UPDATER_ENDPOINTS}")
  endif()
  if(NOT V_VERSION)
    set(V_VERSION "${PROJECT_VERSION}")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-settings)
  orvane_compiled_settings(${dir} "${terminal}" "${V_ENDPOINTS}" "${pubkey}" "${ca}" "${V_VERSION}")

  get_target_property(sources orvane-terminal SOURCES)
  get_target_property(source_dir orvane-terminal SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${source_dir}/)
  get_target_property(libraries orvane-terminal LINK_LIBRARIES)
  get_target_property(config_libraries orvane_config LINK_LIBRARIES)
  get_target_property(definitions orvane-terminal COMPILE_DEFINITIONS)
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/config/config.cpp)
  # Beside the program, where the web process extension is.
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVANE_PROGRAM_DIR})
  orvane_module_includes(app_includes ${PROJECT_SOURCE_DIR}/app)
  orvane_module_includes(config_includes ${PROJECT_SOURCE_DIR}/config)
  target_include_directories(${target} PRIVATE ${dir} ${app_includes} ${config_includes})
  target_compile_options(${target} PRIVATE ${ORVANE_WARNING_FLAGS})
  if(V_RELEASE AND definitions)
    list(REMOVE_ITEM definitions ORVANE_DEVELOPMENT_BUILD)
  endif()
  if(definitions)
    target_compile_definitions(${target} PRIVATE ${definitions})
  endif()
  target_link_libraries(${target} PRIVATE ${libraries} ${config_libraries})
endfunction()

# orvane_c_string(<out> <value>): <value> as a C string literal, for generated sources.
function(orvane_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# Files compiled into the program, both through the build tool tools/embed (orvane_embed).
# orvane_embed_assets(OUTPUT <file> DIR <content dir> NAMESPACE <ns> [WINDOW_ICON <file>])
# Generates the table source of a content folder. The glob only feeds DEPENDS: editing, adding or removing an
# asset reruns the tool, which itself decides what goes into the table.
function(orvane_embed_assets)
  cmake_parse_arguments(E "" "OUTPUT;DIR;NAMESPACE;WINDOW_ICON" "" ${ARGN})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${E_DIR}/*)
  # The target's name, not its file: a cross build then runs the tool through its emulator.
  set(command orvane_embed --assets ${E_DIR} --namespace ${E_NAMESPACE} --output ${E_OUTPUT})
  if(E_WINDOW_ICON)
    list(APPEND command --window-icon ${E_WINDOW_ICON})
    list(APPEND inputs ${E_WINDOW_ICON})
  endif()
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${command}
    DEPENDS orvane_embed ${inputs}
    COMMENT "Embedding ${E_DIR}"
    VERBATIM)
endfunction()

# orvane_embed_text(OUTPUT <file> NAMESPACE <ns> FUNCTION <name> FILES <file>...)
# Generates `std::string_view <ns>::<name>(std::string_view fileName)`, which returns the
# bytes of the named file, so scripts stay real files that tools can check.
function(orvane_embed_text)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE;FUNCTION" "FILES" ${ARGN})
  set(command orvane_embed --namespace ${E_NAMESPACE} --function ${E_FUNCTION} --output ${E_OUTPUT})
  foreach(file IN LISTS E_FILES)
    list(APPEND command --text ${file})
  endforeach()
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${command}
    DEPENDS orvane_embed ${E_FILES}
    COMMENT "Embedding ${E_FUNCTION}"
    VERBATIM)
endfunction()
