# What the Windows build does not configure, or does not run under wine, and why. Every
# entry is reported when configuring; nothing is left out without a line here.
#   orvane_windows_leave_out(<folder> <reason>)           a module folder
#   orvane_windows_leave_out(<test program> <reason>)     a whole test program
#   orvane_windows_leave_out_case(<test program> <Suite.Case or pattern> <reason>)

macro(orvane_windows_leave_out what reason)
  set(ORVANE_WINDOWS_LEFT_OUT_${what} "${reason}")
endmacro()

macro(orvane_windows_leave_out_case program case reason)
  list(APPEND ORVANE_WINDOWS_LEFT_OUT_CASES_${program} "${case}")
  set(ORVANE_WINDOWS_LEFT_OUT_${case} "${reason}")
endmacro()

# ---- Linux-only modules ----------------------------------------------------------------
orvane_windows_leave_out(platform/gtk "the GTK and WebKitGTK window system")
orvane_windows_leave_out(platform/dbus-notifier "notifications over D-Bus")
orvane_windows_leave_out(platform/shell-opener "the default handler through GIO")
orvane_windows_leave_out(platform/system-proxy "the desktop's proxy settings through GIO")
orvane_windows_leave_out(platform/downloads "the GTK program's download files, written with POSIX calls")
orvane_windows_leave_out(updater/helper "the Debian package's privileged update helper (pkexec, apt-get)")
orvane_windows_leave_out(updater_plugin_test "serves HTTPS in process with OpenSSL and cpp-httplib, which the Windows build has not")

# ---- Checks of the sources and Linux tools, run by tools/test.sh ----------------------------
orvane_windows_leave_out(tools/format "checks the layout of the sources, not a Windows program")
orvane_windows_leave_out(tools/layers "checks the includes of the sources, not a Windows program")
orvane_windows_leave_out(tools/release "the release tool runs on the Linux machine that publishes")
orvane_windows_leave_out(windows_resources_test "runs windres, a Linux program, on the resource script")

# ---- End-to-end tests of the GTK program ----------------------------------------------------
foreach(folder e2e e2e-app e2e-bridge e2e-notification e2e-package e2e-process e2e-updater e2e-webview)
  orvane_windows_leave_out(tests/${folder} "drives the GTK program under X")
endforeach()

# ---- Cases that start a program of the build machine ----------------------------------------
set(node_reason "runs generated script in node, a Linux program a test under wine cannot start")
orvane_windows_leave_out_case(bridge_script_test JsStringLiteral.EvaluatesToTheOriginalText "${node_reason}")
orvane_windows_leave_out_case(bridge_script_test JsonForScript.EscapesInsideStringsWithoutChangingTheValue "${node_reason}")
orvane_windows_leave_out_case(bridge_ipc_test InitScripts.Order "${node_reason}")
orvane_windows_leave_out_case(bridge_ipc_test InitScripts.BehaveAsThePageExpects "${node_reason}")
orvane_windows_leave_out_case(bridge_ipc_test InitScripts.CallsBeforeTheBridgeIsCompleteWaitInOrder "${node_reason}")
orvane_windows_leave_out_case(handoff_test RunJoined.AJoinedScriptThatThrowsEndsOnlyItself "${node_reason}")
orvane_windows_leave_out_case(handoff_test RunJoined.AConsoleThatThrowsNeitherStopsTheBatchNorRunsItTwice "${node_reason}")

# ---- Cases of Linux calls that have no Windows counterpart -----------------------------------
orvane_windows_leave_out_case(host_test ContextThread.HasExactlyEightMebibytesOfStackAndItsName
  "reads the thread's stack size back with glibc's pthread_getattr_np, which winpthreads lacks (not compiled there)")

# ---- What wine does not do as Windows does ------------------------------------------------
orvane_windows_leave_out_case(updater_http_test HttpClientTest.WithoutTheAuthorityTheSystemStoreRefusesTheServer
  "wine's Schannel checks no certificate chain unless the program hands it authorities; Windows checks against its store")
