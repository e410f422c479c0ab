#!/bin/sh
# Runs a Windows program under Wine for ctest and test discovery, then passes
# its output and exit status on.
#
# The output goes to files rather than pipes, so that Wine's process, and a
# Wine server that it may start, hold no pipe of ctest's open.
#
# Wine 8.0 itself now and then (about one run in a few hundred, under load)
# crashes in its own code while a 32-bit process exits: the Unix process dies
# of SIGSEGV or SIGBUS, after the program has done its work. Such a run is made
# again, twice at most. A fault of the Windows program is not one of these: it
# ends with the exception's code as its status, and is passed on as it is.
# Usage: wine-run.sh PROGRAM.exe [ARGUMENTS...]
dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -rf "$dir"' EXIT
attempt=1
while :; do
  WINEDEBUG=${WINEDEBUG:--all} "${DGN_WINE:-wine}" "$@" >"$dir/out" 2>"$dir/err"
  status=$?
  case $status in
    135 | 139) [ $attempt -lt 3 ] || break ;;
    *) break ;;
  esac
  echo "wine-run: Wine died of signal $((status - 128)) running $1; running it again" >&2
  attempt=$((attempt + 1))
done
cat "$dir/out"
cat "$dir/err" >&2
exit $status
