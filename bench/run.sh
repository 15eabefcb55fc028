#!/usr/bin/env bash
# Renders a long English and a long Chinese text through the engine into WAV
# files and compares each with the espeak-ng program writing the same text
# with the same voice and rate (-w), in one run, side by side:
#   native 22 kHz 16-bit mono, 48 kHz 16-bit stereo, 8 kHz 8-bit mono.
# Targets: native <= 1.05x, 48 kHz stereo <= 1.5x, 8 kHz 8-bit <= 1.2x the
# program's time (helper process included); the window side's peak memory
# flat in the text's length. On a busy machine wall times drift with the
# load, so the CPU time (user + system, all processes) is printed beside them.
#
#   bash bench/run.sh BUILD_DIR [english|chinese]...
#
# Then runs the other benchmarks the build has (text loading).
set -euo pipefail

build=${1:-build}
shift || true
languages=("$@")
[[ ${#languages[@]} -gt 0 ]] || languages=(english chinese)
bench="$build/bench/orvane_engine_bench"
[[ -x "$bench" ]] || cmake --build "$build" --target bench

work=$(mktemp -d /tmp/orvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "Orvane engine benchmark: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
     "$(date -u +%FT%TZ)"

# Wall seconds, CPU seconds, peak KB and audio seconds of the espeak-ng
# program writing the text.
cli() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" espeak-ng -v "$1" -s 175 \
        -w "$work/cli.wav" -f "$2" >/dev/null 2>&1
    echo "$(awk '{ printf "%s %.3f %s", $1, $2 + $3, $4 }' "$work/time")" \
         "$("$bench" duration "$work/cli.wav")"
    rm -f "$work/cli.wav"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

run() {
    local language=$1 voice_file=$2 voice=$3
    local text="$work/$language.txt"
    local count
    count=$("$bench" prepare "$language" "$text")
    echo
    echo "$language: $count $([[ $language == english ]] && echo words || echo characters)" \
         "from Debian's fortunes, voice $voice, 175 words per minute"
    printf '%-21s %8s %8s %6s %8s %8s %6s %6s %9s %9s\n' format "wall s" "cli s" ratio \
        "cpu s" "cli cpu" ratio target "window MB" "helper MB"
    for format_case in "22:22kHz 16 Bit Mono:1.05" "39:48kHz 16 Bit Stereo:1.5" "4:8kHz 8 Bit Mono:1.2"; do
        IFS=: read -r id name target <<<"$format_case"
        # The program right before each render, so both see the same load.
        read -r cli_s cli_cpu cli_kb cli_audio < <(cli "$voice" "$text")
        read -r s self_cpu helper_cpu self_kb helper_kb audio end < <("$bench" "$text" \
            "$voice_file" "$id" "$work/engine.wav" 2>/dev/null)
        rm -f "$work/engine.wav"
        cpu=$(awk -v a="$self_cpu" -v b="$helper_cpu" 'BEGIN { printf "%.2f", a + b }')
        note=""
        if [[ "$end" == limit ]]; then
            # The file stopped at the WAV format's 4 GiB: compare with the
            # program's time for the same share of the audio.
            share=$(awk -v a="$audio" -v b="$cli_audio" 'BEGIN { printf "%.4f", a / b }')
            cli_s=$(awk -v t="$cli_s" -v f="$share" 'BEGIN { printf "%.2f", t * f }')
            cli_cpu=$(awk -v t="$cli_cpu" -v f="$share" 'BEGIN { printf "%.2f", t * f }')
            note="  (4 GiB reached after $audio of $cli_audio s; espeak-ng times scaled)"
        fi
        printf '%-21s %8.2f %8.2f %5sx %8.2f %8.2f %5sx %5sx %9s %9s%s\n' "$name" "$s" "$cli_s" \
            "$(ratio "$s" "$cli_s")" "$cpu" "$cli_cpu" "$(ratio "$cpu" "$cli_cpu")" "$target" \
            "$(mb "$self_kb")" "$(mb "$helper_kb")" "$note"
    done
    echo "(espeak-ng -w itself: peak $(mb "$cli_kb") MB)"
}

for language in "${languages[@]}"; do
    case "$language" in
        english) run english en-US gmw/en-US ;;
        chinese) run chinese cmn-Latn-pinyin sit/cmn-Latn-pinyin ;;
        *) echo "unknown language: $language" >&2; exit 2 ;;
    esac
done

# The other benchmarks of the build, if it has them.
loading="$build/bench/orvane_text_loading_bench"
if [[ -x "$loading" ]]; then
    echo
    echo "Text loading:"
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$loading"
fi
