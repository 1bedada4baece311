#!/usr/bin/env bash
# Runs COMMAND [ARGS...] only when the packages of this machine may be changed: the test
# installs and removes the orvane-terminal package. ORVANE_SYSTEM_TESTS=1 asks for that
# (.ci/run sets it); otherwise the test ends with status 77, which CTest reports as skipped.
if [ "${ORVANE_SYSTEM_TESTS:-}" != 1 ]; then
  echo "SKIPPED: installs and removes the orvane-terminal package on this machine;" \
       "run with ORVANE_SYSTEM_TESTS=1, as root (.ci/run does)"
  exit 77
fi
exec "$@"
