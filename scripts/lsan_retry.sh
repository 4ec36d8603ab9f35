#!/usr/bin/env bash
# Runs a command under LeakSanitizer, and once more when LeakSanitizer itself crashed.
# The command sets up the sanitizer environment itself (through env), so that this
# script and its tools run without it. The exit-time leak check stops every thread of
# the process through a tracer, and that tracer can fault while the pool's worker
# threads are torn down at exit ("LeakSanitizer has encountered a fatal error"): a
# failure of the tool, not a leak. A leak report, a test failure or any other error
# fails at once.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2; do
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] && exit 0
  if grep -q "LeakSanitizer has encountered a fatal error" "$log" && ! grep -q "detected memory leaks" "$log" &&
    ! grep -Eq "^(FAILED|ERROR) |[0-9]+ (failed|error)" "$log"; then
    [ "$attempt" -eq 1 ] && echo "LeakSanitizer crashed at exit; running once more"
    continue
  fi
  exit "$status"
done
exit "$status"
