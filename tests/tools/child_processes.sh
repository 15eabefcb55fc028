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
