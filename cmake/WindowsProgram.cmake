# What a program of the Windows build needs besides its code.
#
# The web view SDK: the NuGet package, restored with the machine's dotnet
# client into the build tree at configure time (tools/windows/restore-webview2.sh, a no-op once
# it is there), never committed. It gives the imported target orvane::webview2_loader (the
# headers, with sdk-include/EventToken.h for MinGW's lower-case eventtoken.h, and the loader
# DLL's import library) and orvane_ship_webview2_loader().
set(ORVANE_WEBVIEW2_VERSION 1.0.2903.40 CACHE STRING "Version of the NuGet package Microsoft.Web.WebView2")
set(orvane_webview2_packages ${PROJECT_BINARY_DIR}/nuget)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/windows/restore-webview2.sh ${orvane_webview2_packages} ${ORVANE_WEBVIEW2_VERSION}
                RESULT_VARIABLE orvane_webview2_restored)
if(NOT orvane_webview2_restored EQUAL 0)
  message(FATAL_ERROR "the web view SDK ${ORVANE_WEBVIEW2_VERSION} could not be restored (tools/windows/restore-webview2.sh)")
endif()
set(orvane_webview2_package ${orvane_webview2_packages}/microsoft.web.webview2/${ORVANE_WEBVIEW2_VERSION})
# The import library of the loader DLL; the SDK's static loader needs MSVC's runtime.
add_library(orvane_webview2_loader SHARED IMPORTED GLOBAL)
set_target_properties(orvane_webview2_loader PROPERTIES
  IMPORTED_LOCATION ${orvane_webview2_package}/build/native/x64/WebView2Loader.dll
  IMPORTED_IMPLIB ${orvane_webview2_package}/build/native/x64/WebView2Loader.dll.lib
  INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/platform/windows-runtime/sdk-include;${orvane_webview2_package}/build/native/include"
  INTERFACE_LINK_LIBRARIES uuid)
add_library(orvane::webview2_loader ALIAS orvane_webview2_loader)
# What a program that loads the runtime ships beside itself: the loader, its licence and the
# package's third-party notices.
set(ORVANE_WEBVIEW2_SHIPPED ${orvane_webview2_package}/build/native/x64/WebView2Loader.dll
    ${orvane_webview2_package}/LICENSE.txt ${orvane_webview2_package}/NOTICE.txt
    CACHE INTERNAL "Files copied beside a program that links the web view loader")

# orvane_ship_webview2_loader(<target>): copies the loader, its licence and notices beside <target>.
function(orvane_ship_webview2_loader target)
  foreach(file IN LISTS ORVANE_WEBVIEW2_SHIPPED)
    get_filename_component(name ${file} NAME)
    if(name MATCHES "^(LICENSE|NOTICE)\\.txt$")
      set(name WebView2Loader-${name})
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} $<TARGET_FILE_DIR:${target}>/${name})
  endforeach()
endfunction()

# orvane_windows_resources(<target>): links the program's resources (icon group, version
# information, application manifest; platform/windows-resources) into <target>.
function(orvane_windows_resources target)
  set(dir ${PROJECT_SOURCE_DIR}/platform/windows-resources)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} -I ${PROJECT_SOURCE_DIR} -I ${dir} -O coff -o ${object} ${dir}/orvane-terminal.rc
    DEPENDS ${dir}/orvane-terminal.rc ${dir}/orvane-terminal.exe.manifest ${PROJECT_SOURCE_DIR}/icons/icon.ico
    COMMENT "Compiling the resources of ${target}")
  target_sources(${target} PRIVATE ${object})
endfunction()
