# SPDX-License-Identifier: LGPL-2.1-or-later
# What a run left running. Sourced, not run:
#   left_running MARK   "PID COMMAND LINE" of each process whose environment
#                       holds KIV_TEST_RUN=MARK, the caller and its shell aside
left_running() {
  local p pid
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] || continue
    grep -qxz "KIV_TEST_RUN=$1" "$p/environ" 2>/dev/null || continue
    echo "$pid $(tr '\0' ' ' < "$p/cmdline" 2>/dev/null)"
  done
}
