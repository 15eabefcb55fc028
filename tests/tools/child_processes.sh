# Sourced by the test wrappers: signals only this script's own children.

# The parent pid of a process, from /proc (its name may hold spaces and ")").
parent_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    set -- $stat
    echo "$2"
}

# signal_child SIGNAL PID: refuses a pid of 1 or below and any process this
# script did not start.
signal_child() {
    local signal=$1 pid=$2
    [[ $pid =~ ^[0-9]+$ ]] && ((pid > 1)) || return 1
    [[ $(parent_of "$pid") == "$$" ]] || return 1
    kill "-$signal" "$pid" 2>/dev/null
}

# stop_child SIGNAL PID: signal a child, if there is one, and reap it.
stop_child() {
    [[ -n $2 ]] || return 0
    signal_child "$1" "$2" || true
    wait "$2" 2>/dev/null || true
}

# exit_on_signals: a signal ends the script through its EXIT trap, which
# ends its children.
exit_on_signals() {
    trap 'exit 143' TERM
    trap 'exit 130' INT
    trap 'exit 129' HUP
}

# first_line FIFO LOG NAME: the line a starting child writes to FIFO (its
# display, its address) within 20 s. Without one, tells that NAME did not
# start, shows its LOG, and fails.
first_line() {
    local line=""
    read -r -t 20 line <"$1" || true
    if [[ -z $line ]]; then
        echo "$(basename "$0"): $3 did not start" >&2
        cat "$2" >&2 || true
        return 1
    fi
    echo "$line"
}

# wait_until_ready PID LOG NAME COMMAND...: runs COMMAND every 50 ms, for up
# to 5 s, until it succeeds while the child PID lives. Otherwise, tells that
# NAME did not start, shows its LOG, and fails.
wait_until_ready() {
    local pid=$1 log=$2 name=$3
    shift 3
    for _ in $(seq 1 100); do
        signal_child 0 "$pid" || break
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "$(basename "$0"): $name did not start" >&2
    cat "$log" >&2 || true
    return 1
}
