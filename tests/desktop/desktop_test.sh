#!/usr/bin/env bash
# The Debian package and the installed program, one check per sub-command:
#   desktop_test.sh package   BUILD_DIR OUT_DIR  build the .deb with CPack
#   desktop_test.sh contents  OUT_DIR            files and control fields
#   desktop_test.sh validate  OUT_DIR            desktop entry and metainfo
#   desktop_test.sh lintian   OUT_DIR            no lintian errors
#   desktop_test.sh unpacked  OUT_DIR PLUGINS    the unpacked program runs
#   desktop_test.sh quiet     PROGRAM PLUGINS    no sound server, no output
# PLUGINS is the Qt plugin folder holding the window probe.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

the_deb() {
    local debs=("$1"/*.deb)
    ((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "expected one .deb in $1: ${debs[*]}"
    echo "${debs[0]}"
}

unpack() {
    dpkg-deb -x "$(the_deb "$1")" "$scratch/root"
    echo "$scratch/root"
}

# Runs the program under the offscreen platform with the window probe loaded;
# its stdout and stderr land in $scratch/out and $scratch/err. A private
# runtime folder stands for a desktop session's.
run_probed() {
    local program=$1 plugins=$2
    shift 2
    mkdir -p -m 700 "$scratch/runtime"
    env QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" \
        QT_QPA_GENERIC_PLUGINS=orvanewindowprobe XDG_RUNTIME_DIR="$scratch/runtime" \
        PULSE_SERVER="unix:$scratch/no-sound-server" "$@" \
        timeout 60 "$program" >"$scratch/out" 2>"$scratch/err" || fail "$program ended with $?"
    grep -qx "window closed" "$scratch/out" || fail "the window never opened: $(cat "$scratch/out" "$scratch/err")"
    ! grep "^box: " "$scratch/out" || fail "the program showed a message box"
}

check_package() {
    local build_dir=$1 out_dir=$2
    rm -rf "$out_dir"
    cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out_dir" || fail "cpack failed"
    the_deb "$out_dir" >/dev/null
}

check_contents() {
    local deb
    deb=$(the_deb "$1")
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$scratch/files"
    {
        echo /usr/bin/orvane
        echo /usr/bin/orvane-say
        echo /usr/libexec/orvane/orvane-espeak-helper
        echo /usr/share/applications/io.github.orvane.Orvane.desktop
        echo /usr/share/metainfo/io.github.orvane.Orvane.metainfo.xml
        echo /usr/share/man/man1/orvane.1.gz
        echo /usr/share/man/man1/orvane-say.1.gz
        echo /usr/share/bash-completion/completions/orvane-say
        echo /usr/share/doc/orvane/copyright
        echo /usr/share/doc/orvane/changelog.gz
        echo /usr/share/icons/hicolor/scalable/apps/orvane.svg
        echo /usr/share/orvane/README.html
        echo /usr/share/orvane/docs/screenshot.png
        for size in 16 22 24 32 48 64 128 256; do
            echo "/usr/share/icons/hicolor/${size}x${size}/apps/orvane.png"
        done
    } | sort >"$scratch/wanted"
    local missing
    missing=$(comm -23 "$scratch/wanted" "$scratch/files")
    [[ -z $missing ]] || fail "not in the package: $missing"
    # Anything else may only be documentation.
    local extra
    extra=$(comm -13 "$scratch/wanted" "$scratch/files" | grep -v '^/usr/share/doc/orvane/' || true)
    [[ -z $extra ]] || fail "unexpected files: $extra"

    # Each icon is as large as its folder says.
    dpkg-deb -x "$deb" "$scratch/root"
    for size in 16 22 24 32 48 64 128 256; do
        local png="$scratch/root/usr/share/icons/hicolor/${size}x${size}/apps/orvane.png"
        local dims
        dims=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
        [[ $dims == "$(printf '%08x%08x' "$size" "$size")" ]] || fail "${size}x$size icon is $dims"
    done

    [[ $(dpkg-deb -f "$deb" Package) == orvane ]] || fail "package name"
    [[ $(dpkg-deb -f "$deb" Version) == 1.0.0.1 ]] || fail "version $(dpkg-deb -f "$deb" Version)"
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    # Needed at run time without being linked, then three found by shlibdeps.
    for package in espeak-ng-data fonts-noto-cjk qt6-translations-l10n \
        libqt6widgets6 libespeak-ng1 libpcaudio0; do
        [[ ", $depends," == *", $package"[,\ ]* ]] || fail "Depends lacks $package: $depends"
    done
}

check_validate() {
    local root
    root=$(unpack "$1")
    desktop-file-validate "$root/usr/share/applications/io.github.orvane.Orvane.desktop" ||
        fail "desktop-file-validate"
    appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.orvane.Orvane.metainfo.xml" ||
        fail "appstreamcli validate"
}

check_lintian() {
    # Root is what CI runs as; lintian only warns about it.
    lintian --fail-on error --display-info --allow-root "$(the_deb "$1")" || fail "lintian found errors"
}

check_unpacked() {
    local root
    root=$(unpack "$1")
    run_probed "$root/usr/bin/orvane" "$2"
    grep -qx "child: $root/usr/libexec/orvane/orvane-espeak-helper" "$scratch/out" ||
        fail "the packaged helper is not running: $(grep '^child: ' "$scratch/out")"
    local voices
    voices=$(grep -c '^voice: ' "$scratch/out" || true)
    # eSpeak NG 1.51 has about 130 voices.
    ((voices >= 100)) || fail "only $voices voices listed"
    # The console program finds the same helper from bin/ and saves with it.
    local say_voices
    say_voices=$("$root/usr/bin/orvane-say" --voices | wc -l)
    ((say_voices == voices)) || fail "orvane-say lists $say_voices voices, the window $voices"
    "$root/usr/bin/orvane-say" -q -f 16k16m -w "$scratch/say.wav" -t "Packaged." ||
        fail "the packaged orvane-say could not save"
    [[ $(od -An -tu4 -j24 -N4 "$scratch/say.wav" | tr -d ' ') == 16000 ]] ||
        fail "the packaged orvane-say saved no 16 kHz WAV"
}

check_quiet() {
    local program=$1 plugins=$2
    # An ALSA configuration that knows no device, whatever cards the machine has.
    : >"$scratch/alsa.conf"
    run_probed "$program" "$plugins" ALSA_CONFIG_PATH="$scratch/alsa.conf"
    [[ ! -s $scratch/err ]] || fail "the program wrote to stderr: $(cat "$scratch/err")"
    # The same start with the debug switch shows that sound devices were tried.
    run_probed "$program" "$plugins" ALSA_CONFIG_PATH="$scratch/alsa.conf" ORVANE_AUDIO_DEBUG=1
    grep -q "^ALSA lib .*Unknown PCM default" "$scratch/err" ||
        fail "ORVANE_AUDIO_DEBUG did not bring ALSA's messages back: $(cat "$scratch/err")"
}

command=$1
shift
"check_$command" "$@"
