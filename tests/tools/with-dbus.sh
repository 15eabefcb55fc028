#!/usr/bin/env bash
# Runs a command with a private D-Bus session bus of its own.
#
#   tests/tools/with-dbus.sh [--] COMMAND [ARGS...]
#
# COMMAND sees DBUS_SESSION_BUS_ADDRESS (the private bus) and
# ORVANE_TEST_DBUS=1. The daemon is ended by its PID; the exit status is
# COMMAND's.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/child_processes.sh"

[[ "${1:-}" == "--" ]] && shift
[[ $# -gt 0 ]] || { echo "usage: $0 [--] COMMAND..." >&2; exit 2; }

runtime=$(mktemp -d /tmp/orvane-dbus.XXXXXX)
daemon_pid=""

cleanup() {
    stop_child TERM "$daemon_pid"
    rm -rf "$runtime"
}
trap cleanup EXIT
exit_on_signals

mkfifo "$runtime/address"
setpriv --pdeathsig TERM dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$runtime/bus" --print-address=3 \
    3>"$runtime/address" 2>"$runtime/daemon.log" &
daemon_pid=$!
address=$(first_line "$runtime/address" "$runtime/daemon.log" dbus-daemon) || exit 3
export DBUS_SESSION_BUS_ADDRESS="$address"
export ORVANE_TEST_DBUS=1
status=0
"$@" || status=$?
exit $status
