#!/usr/bin/env bash
# Runs a command against a private PulseAudio server with a null sink, so
# tests that play sound can record exactly what was played.
#
#   tests/tools/with-pulse.sh [--record FILE.wav] [--] COMMAND [ARGS...]
#   tests/tools/with-pulse.sh --no-server [--] COMMAND [ARGS...]
#
# Each run gets its own server in its own runtime folder, so any number of
# runs can go on at once (ctest -j). COMMAND sees:
#   PULSE_SERVER, PULSE_RUNTIME_PATH  the private server (clients use it)
#   PULSE_SINK                        the null sink, "orvane_test"
#   ORVANE_TEST_MONITOR               its monitor source, "orvane_test.monitor"
#   ORVANE_TEST_PULSE=1               so a test can tell it has a server
#   ORVANE_TEST_PULSE_PID             the daemon's PID (to test a server that dies
#                                     or hangs)
# --record FILE records the monitor to a WAV file (parecord) while COMMAND
# runs. --no-server points the clients at a socket nobody listens on, turns
# autospawn off and gives ALSA an empty configuration (no "default" device),
# for tests of "no sound server or card"; COMMAND then sees
# ORVANE_TEST_NO_SOUND=1.
# A silent keep-alive stream holds the null sink at a low latency: an idle
# null sink sleeps in 2-second blocks, which would stall the first stream.
# The daemon, the keep-alive and the recorder are ended by their PIDs; the
# exit status is COMMAND's.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/child_processes.sh"

record=""
no_server=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --record) record="$2"; shift 2 ;;
        --no-server) no_server=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--record FILE] [--no-server] [--] COMMAND..." >&2; exit 2; }

runtime=$(mktemp -d /tmp/orvane-pulse.XXXXXX)
daemon_pid=""
recorder_pid=""
keepalive_pid=""

cleanup() {
    stop_child INT "$recorder_pid"
    stop_child TERM "$keepalive_pid"
    if [[ -n "$daemon_pid" ]]; then
        signal_child TERM "$daemon_pid" || true
        # A test may have left it stopped (SIGSTOP): it must run to end.
        signal_child CONT "$daemon_pid" || true
        wait "$daemon_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap cleanup EXIT
exit_on_signals
# Children also die with this script if it is killed outright (a test timeout).
orphan_guard=(setpriv --pdeathsig TERM)

# Client settings of our own: no autospawn, no user config.
cat >"$runtime/client.conf" <<CONF
autospawn = no
CONF
export PULSE_CLIENTCONFIG="$runtime/client.conf"
export PULSE_RUNTIME_PATH="$runtime"
export PULSE_STATE_PATH="$runtime/state"
export PULSE_COOKIE="$runtime/cookie"
export PULSE_SINK=orvane_test
export ORVANE_TEST_MONITOR=orvane_test.monitor

if [[ $no_server -eq 1 ]]; then
    export PULSE_SERVER="unix:$runtime/nobody-listens"
    : >"$runtime/empty-asound.conf"
    export ALSA_CONFIG_PATH="$runtime/empty-asound.conf"
    export ORVANE_TEST_NO_SOUND=1
    unset ORVANE_TEST_PULSE || true
    status=0
    "$@" || status=$?
    exit $status
fi

export PULSE_SERVER="unix:$runtime/native"
# The daemon refuses nothing to root with --system=no; it only warns.
"${orphan_guard[@]}" pulseaudio --daemonize=no --exit-idle-time=-1 --system=no -n \
    --use-pid-file=no --disallow-module-loading=no --log-target=stderr --log-level=error \
    --load="module-null-sink sink_name=orvane_test rate=48000 channels=2" \
    --load="module-native-protocol-unix socket=$runtime/native auth-anonymous=1" \
    2>"$runtime/daemon.log" &
daemon_pid=$!

wait_until_ready "$daemon_pid" "$runtime/daemon.log" "the private PulseAudio" pactl info || exit 3
pactl set-default-sink orvane_test >/dev/null

"${orphan_guard[@]}" pacat --playback --raw --latency-msec=20 --stream-name=orvane-keepalive </dev/zero &
keepalive_pid=$!
sink_latency_usec() {
    pactl list sinks | sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -n1
}
for _ in $(seq 1 60); do
    latency=$(sink_latency_usec)
    if [[ -n "$latency" && "$latency" -lt 100000 ]]; then break; fi
    sleep 0.05
done

if [[ -n "$record" ]]; then
    "${orphan_guard[@]}" parecord --device=orvane_test.monitor --file-format=wav "$record" &
    recorder_pid=$!
fi

export ORVANE_TEST_PULSE=1
export ORVANE_TEST_PULSE_PID="$daemon_pid"
status=0
"$@" || status=$?
exit $status
