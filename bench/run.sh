#!/usr/bin/env bash
# Renders a long English and a long Chinese text through the engine into WAV
# files and compares each with the espeak-ng program writing the same text
# with the same voice and rate (-w), in one run, side by side:
#   native 22 kHz 16-bit mono, 48 kHz 16-bit stereo, 8 kHz 8-bit mono.
# Targets: native <= 1.05x, 48 kHz stereo <= 1.5x, 8 kHz 8-bit <= 1.2x the
# program's wall time (helper process included); the window side's peak
# memory flat in the text's length.
#
#   bash bench/run.sh BUILD_DIR [english|chinese]...
set -euo pipefail

build=${1:-build}
shift || true
languages=("$@")
[[ ${#languages[@]} -gt 0 ]] || languages=(english chinese)
bench="$build/bench/orvane_engine_bench"
[[ -x "$bench" ]] || cmake --build "$build" --target bench

work=$(mktemp -d /tmp/orvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "Orvane engine benchmark: $(nproc) cores, $(date -u +%FT%TZ)"

# Seconds and peak KB of the espeak-ng program writing the text.
cli() {
    /usr/bin/time -f "%e %M" -o "$work/time" espeak-ng -v "$1" -s 175 -w "$work/cli.wav" \
        -f "$2" >/dev/null 2>&1
    cat "$work/time"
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
    printf '%-22s %9s %9s %7s %7s %10s %10s\n' format "engine s" "espeak s" ratio target \
        "window MB" "helper MB"
    read -r cli_s cli_kb < <(cli "$voice" "$text")
    for spec in "22:22kHz 16 Bit Mono:1.05" "39:48kHz 16 Bit Stereo:1.5" "4:8kHz 8 Bit Mono:1.2"; do
        IFS=: read -r id name target <<<"$spec"
        read -r s self_kb helper_kb < <("$bench" "$text" "$voice_file" "$id" "$work/engine.wav")
        rm -f "$work/engine.wav"
        printf '%-22s %9.2f %9.2f %6sx %6sx %10s %10s\n' "$name" "$s" "$cli_s" \
            "$(ratio "$s" "$cli_s")" "$target" "$(mb "$self_kb")" "$(mb "$helper_kb")"
    done
    printf '%-22s %9s %9.2f %7s %7s %10s %10s\n' "espeak-ng -w (native)" "" "$cli_s" "" "" \
        "$(mb "$cli_kb")" ""
}

for language in "${languages[@]}"; do
    case "$language" in
        english) run english en-US gmw/en-US ;;
        chinese) run chinese cmn-Latn-pinyin sit/cmn-Latn-pinyin ;;
        *) echo "unknown language: $language" >&2; exit 2 ;;
    esac
done
