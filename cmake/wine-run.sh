#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# wine-run.sh: run a Windows program under Wine in a private, reusable WINEPREFIX.
#
# Used as CMAKE_CROSSCOMPILING_EMULATOR by cmake/i686-w64-mingw32.cmake, so CTest, try_run and
# gtest_discover_tests run the cross-built .exe files through it.
#
#   wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]   run PROGRAM; exits with its exit status
#   wine-run.sh [--prefix DIR] --start                 create the prefix and (re)start its
#                                                      wineserver for a test run: it then stays
#                                                      up WINE_RUN_START_PERSIST seconds (default
#                                                      120) after the last program ends
#   wine-run.sh [--prefix DIR] --stop                  stop the wineserver and all Wine processes
#                                                      of the prefix, and wait until they are gone
#
# DIR defaults to $WINEPREFIX; one of the two is required. The prefix is created
# on first use (about 5 s) and reused afterwards; a lock (DIR.lock) makes that safe when many
# programs start at once (ctest -j, a parallel build running test discovery).
#
# When no wineserver is running for the prefix, this script starts one itself, detached from its
# standard streams, with a persistence of WINE_RUN_PERSIST seconds (default 10), and brings Wine's
# background processes (services.exe, explorer.exe, ...) up with their streams on /dev/null. Were
# they started by the program under test instead, they would inherit its stdout/stderr pipes and
# CTest would wait for them to exit before it saw the test finish. (A program that starts just as
# an idle server is shutting down still meets that case: it passes, only late. --start closes that
# window for a test run by giving the server a persistence longer than any gap between tests.)
#
# Environment: WINE (default wine), WINESERVER (default wineserver), WINEDEBUG (default -all),
# WINEDLLOVERRIDES (default "mscoree,mshtml=": no Mono/Gecko install prompts), WINE_RUN_PERSIST,
# WINE_RUN_START_PERSIST.
set -eu

die() { echo "wine-run.sh: $*" >&2; exit 125; }

prefix=${WINEPREFIX:-}
action=run
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || die "--prefix needs a directory"; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --start) action=start; shift ;;
    --stop) action=stop; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] || die "no prefix: pass --prefix DIR or set WINEPREFIX"
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac

: "${WINE:=wine}" "${WINESERVER:=wineserver}" "${WINEDEBUG:=-all}" "${WINE_RUN_PERSIST:=10}"
: "${WINE_RUN_START_PERSIST:=120}"
: "${WINEDLLOVERRIDES=mscoree,mshtml=}"
WINEPREFIX=$prefix
export WINEPREFIX WINESERVER WINEDEBUG WINEDLLOVERRIDES

command -v "$WINE" >/dev/null 2>&1 || die "'$WINE' not found (apt-get install wine wine32:i386)"
command -v flock >/dev/null 2>&1 || die "flock not found (package util-linux)"

ready=$prefix/.wine-run-ready

# Everything between lock and unlock runs with the lock held on descriptor 9; programs started
# there get 9>&- so that no Wine process keeps the lock file open.
lock() {
  mkdir -p "$(dirname -- "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
}
unlock() {
  flock -u 9
  exec 9>&-
}

# Create the prefix once. wineboot returns before Wine has finished writing the prefix, so wait for
# the wineserver (and so every process of the prefix) to end before marking the prefix ready.
init_prefix() {
  [ -f "$ready" ] && return 0
  "$WINE" wineboot.exe --init </dev/null >/dev/null 2>&1 9>&- || die "wineboot failed for $prefix"
  "$WINESERVER" -w 9>&- || true
  [ -f "$prefix/system.reg" ] || die "no Wine prefix was created in $prefix"
  : >"$ready"
}

# Start a detached wineserver persisting $1 seconds if none is running (starting one fails at once
# when one runs), then Wine's background processes.
ensure_server() {
  if "$WINESERVER" -p"$1" </dev/null >/dev/null 2>&1 9>&-; then
    "$WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
  fi
}

# Stop the prefix's wineserver and all its processes, if one runs, and wait until it has exited.
stop_server() {
  [ -d "$prefix" ] || return 0
  "$WINESERVER" -k 9>&- >/dev/null 2>&1 || true   # fails when no server runs: nothing to stop
  "$WINESERVER" -w 9>&- || true
}

case $action in
  start)
    # A server already running (e.g. from test discovery) has the short persistence: replace it.
    lock; init_prefix; stop_server; ensure_server "$WINE_RUN_START_PERSIST"; unlock
    ;;
  stop)
    lock; stop_server; unlock
    ;;
  run)
    [ $# -gt 0 ] || die "usage: wine-run.sh [--prefix DIR] PROGRAM [ARGS...] | --start | --stop"
    lock; init_prefix; ensure_server "$WINE_RUN_PERSIST"; unlock
    exec "$WINE" "$@"
    ;;
esac
