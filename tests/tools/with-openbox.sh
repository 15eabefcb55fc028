#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) managed by openbox, so tests see
# a real window manager: frames, WM_DELETE_WINDOW, its key bindings.
#
#   tests/tools/with-openbox.sh [--] COMMAND [ARGS...]
#
# The display number is picked by Xvfb itself (-displayfd), so any number of
# runs can go on at once. COMMAND sees DISPLAY and QT_QPA_PLATFORM=xcb; its
# session bus is whatever the wrappers around give (tests/tools/hermetic.sh:
# none; with-dbus.sh: a private one). The server and the window manager are
# ended by their PIDs; the exit status is COMMAND's.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/child_processes.sh"

[[ "${1:-}" == "--" ]] && shift
[[ $# -gt 0 ]] || { echo "usage: $0 [--] COMMAND..." >&2; exit 2; }

runtime=$(mktemp -d /tmp/orvane-x.XXXXXX)
xvfb_pid=""
wm_pid=""

cleanup() {
    stop_child TERM "$wm_pid"
    stop_child TERM "$xvfb_pid"
    rm -rf "$runtime"
}
trap cleanup EXIT
exit_on_signals
orphan_guard=(setpriv --pdeathsig TERM)

mkfifo "$runtime/display"
# -noreset: the xprop that polls for openbox below is a client too, and the
# server would reset as the last client leaves, refusing openbox meanwhile.
"${orphan_guard[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$runtime/display" 2>"$runtime/xvfb.log" &
xvfb_pid=$!
display=$(first_line "$runtime/display" "$runtime/xvfb.log" Xvfb) || exit 3
export DISPLAY=":$display"

# openbox with its stock configuration (A-F4 closes), whatever the user has.
mkdir -p "$runtime/config"
XDG_CONFIG_HOME="$runtime/config" "${orphan_guard[@]}" openbox --sm-disable \
    >"$runtime/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is ready once it announces itself on the root window.
wm_announced() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_until_ready "$wm_pid" "$runtime/openbox.log" openbox wm_announced || exit 3

export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit $status
