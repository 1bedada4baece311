cmake_minimum_required(VERSION 3.25)
# Steps of the package tests that CTest runs:
#   -D step=build -D build_dir=... -D package_dir=... -D make_deb=...  makes package A afresh
#   -D step=check -D package_dir=... -D check=...                      checks it
# The package's name holds the machine's architecture, which only dpkg knows, so the check
# finds it by looking.
if(step STREQUAL "build")
  file(REMOVE_RECURSE ${package_dir})
  execute_process(COMMAND ${make_deb} ${build_dir} ${package_dir} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${make_deb} failed (${status})")
  endif()
elseif(step STREQUAL "check")
  file(GLOB packages ${package_dir}/*.deb)
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${package_dir}, found ${count}: ${packages}")
  endif()
  execute_process(COMMAND ${check} ${packages} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${check} failed (${status})")
  endif()
else()
  message(FATAL_ERROR "unknown step '${step}'")
endif()
