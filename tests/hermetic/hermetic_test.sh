#!/usr/bin/env bash
# Checks of the tests' own desktop, one a sub-command:
#   hermetic_test.sh wrapper      HERMETIC            a polluted caller leaks nothing in
#   hermetic_test.sh every-test   BUILD_DIR HERMETIC  CTest starts every test through it
#   hermetic_test.sh suppressions FILE BUILD_DIR      entries name third-party libraries
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check_wrapper() {
    local hermetic=$1
    # A caller with a whole desktop of its own, and our switches set.
    env DISPLAY=:77 WAYLAND_DISPLAY=wayland-7 DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/caller-bus \
        PULSE_SERVER=unix:/tmp/caller-pulse XDG_RUNTIME_DIR=/tmp/caller-runtime HOME=/tmp/caller-home \
        XDG_CONFIG_HOME=/tmp/caller-config LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 LC_MESSAGES=zh_CN.UTF-8 \
        ALSA_CONFIG_PATH=/tmp/caller-asound ORVANE_HELPER=/bin/false ORVANE_TEST_PULSE=1 \
        LSAN_OPTIONS=detect_leaks=0 ASAN_OPTIONS=detect_leaks=0 \
        "$hermetic" bash -c 'env; test -d "$HOME" && test -z "$(ls -A "$HOME")" && echo HOME-EMPTY;
                              test -O "$XDG_RUNTIME_DIR" && stat -c RUNTIME-%a "$XDG_RUNTIME_DIR";
                              echo "FOLDER=$(dirname "$HOME")"' >"$scratch/env"
    local name
    for name in DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS LANG LC_ALL LC_MESSAGES \
        ORVANE_HELPER ORVANE_TEST_PULSE ASAN_OPTIONS; do
        ! grep -q "^$name=" "$scratch/env" || fail "$name came through: $(grep "^$name=" "$scratch/env")"
    done
    for name in PULSE_SERVER XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME ALSA_CONFIG_PATH; do
        grep -q "^$name=" "$scratch/env" || fail "$name is not set"
        ! grep -q "^$name=.*caller" "$scratch/env" || fail "$name is the caller's"
    done
    grep -qx "HOME-EMPTY" "$scratch/env" || fail "HOME is not an empty folder"
    grep -qx "RUNTIME-700" "$scratch/env" || fail "XDG_RUNTIME_DIR is not a private folder"
    grep -q "^LSAN_OPTIONS=suppressions=.*lsan-suppressions.txt" "$scratch/env" ||
        fail "no suppressions: $(grep LSAN_OPTIONS "$scratch/env")"
    ! grep -q "detect_leaks=0" "$scratch/env" || fail "the caller turned leak checks off"
    # The folders go with the run.
    local folder
    folder=$(sed -n 's/^FOLDER=//p' "$scratch/env")
    [[ -n $folder && ! -e $folder ]] || fail "$folder is left behind"

    # --locale sets one locale for the test; the exit status is the command's.
    "$hermetic" --locale en_US.UTF-8 bash -c 'echo "$LANG $LC_ALL"' >"$scratch/locale"
    [[ $(cat "$scratch/locale") == "en_US.UTF-8 en_US.UTF-8" ]] || fail "locale: $(cat "$scratch/locale")"
    local status=0
    "$hermetic" bash -c 'exit 7' || status=$?
    ((status == 7)) || fail "exit status $status, not 7"
}

check_every_test() {
    local build=$1 hermetic=$2
    (cd "$build" && ctest --show-only=json-v1) >"$scratch/tests.json"
    python3 - "$scratch/tests.json" "$hermetic" <<'PY'
import json, os, sys
tests = json.load(open(sys.argv[1]))["tests"]
hermetic = os.path.realpath(sys.argv[2])
outside = [t["name"] for t in tests
           if not t.get("command") or os.path.realpath(t["command"][0]) != hermetic]
if len(tests) < 2:
    sys.exit(f"FAIL: CTest listed {len(tests)} tests")
if outside:
    sys.exit(f"FAIL: {len(outside)} tests not started through tests/tools/hermetic.sh: "
             + ", ".join(outside[:10]))
PY
}

check_suppressions() {
    local file=$1 build=$2 previous="" line
    [[ -s $file ]] || fail "$file is missing or empty"
    while IFS= read -r line; do
        if [[ -z $line || $line == \#* ]]; then
            previous=$line
            continue
        fi
        # A leak in a library named by its file, with a comment above it.
        [[ $line =~ ^leak:(lib[A-Za-z0-9_+.-]+\.so[0-9.]*)$ ]] || fail "not a library entry: $line"
        [[ $previous == \#* ]] || fail "no comment above: $line"
        local library=${BASH_REMATCH[1]}
        # None of ours: nothing the build made carries that name.
        [[ $library != *orvane* ]] || fail "our own library: $line"
        [[ -z $(find "$build" -name "$library*" -print -quit) ]] || fail "built here: $line"
        # And the library exists on this machine, so the entry means something.
        # (grep -q would end ldconfig early, and pipefail take that for a failure.)
        [[ $(ldconfig -p) == *"$library"* ]] || fail "no such library here: $line"
        previous=$line
    done <"$file"
}

command=$1
shift
"check_${command//-/_}" "$@"
