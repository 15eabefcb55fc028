#!/usr/bin/env bash
# Runs a test in a desktop of its own: nothing of the caller's session leaks
# in. Every test goes through this script first (CTest puts it in front of
# each test program); the wrappers after it add what a test needs:
# with-pulse.sh a sound server, with-dbus.sh a session bus, with-openbox.sh an
# X server and window manager.
#
#   tests/tools/hermetic.sh [--locale NAME] [--] COMMAND [ARGS...]
#
# COMMAND sees:
#   HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and
#   XDG_RUNTIME_DIR  empty folders of this run's own
#   no DISPLAY, WAYLAND_DISPLAY or session bus address: no desktop at all;
#     libdbus would look for $XDG_RUNTIME_DIR/bus, which is ours and empty
#   no sound: the sound server is a socket nobody listens on, autospawn is
#     off and ALSA knows no device
#   no ORVANE_* variable of the caller's
#   the POSIX locale, or with --locale NAME, LANG and LC_ALL set to NAME
#   LSAN_OPTIONS naming tests/lsan-suppressions.txt (third-party leaks only)
# The folders are removed at the end; the exit status is COMMAND's.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/child_processes.sh"

locale=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --locale) locale="$2"; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--locale NAME] [--] COMMAND..." >&2; exit 2; }

tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
runtime=$(mktemp -d /tmp/orvane-test.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
exit_on_signals

. "$(dirname "${BASH_SOURCE[0]}")/desktop_variables.sh"
unset "${desktop_variables[@]}"
while IFS='=' read -r name _; do
    [[ $name == ORVANE_* || $name == LC_* ]] && unset "$name"
done < <(env)
unset LANG LANGUAGE
if [[ -n $locale ]]; then
    export LANG="$locale" LC_ALL="$locale"
fi

for folder in home config data cache state runtime; do
    mkdir -m 700 "$runtime/$folder"
done
export HOME="$runtime/home"
export XDG_CONFIG_HOME="$runtime/config"
export XDG_DATA_HOME="$runtime/data"
export XDG_CACHE_HOME="$runtime/cache"
export XDG_STATE_HOME="$runtime/state"
export XDG_RUNTIME_DIR="$runtime/runtime"

# No sound unless with-pulse.sh starts a server.
printf 'autospawn = no\n' >"$runtime/pulse-client.conf"
export PULSE_CLIENTCONFIG="$runtime/pulse-client.conf"
export PULSE_SERVER="unix:$runtime/no-sound-server"
: >"$runtime/empty-asound.conf"
export ALSA_CONFIG_PATH="$runtime/empty-asound.conf"

export LSAN_OPTIONS="suppressions=$tools/../lsan-suppressions.txt:print_suppressions=0"
unset ASAN_OPTIONS UBSAN_OPTIONS

status=0
"$@" || status=$?
exit $status
