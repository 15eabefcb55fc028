#!/usr/bin/env bash
# Renders a long English and a long Chinese text through the engine into WAV
# files and compares each with the espeak-ng program writing the same text
# with the same voice and rate (-w), in one run, side by side:
#   native 22 kHz 16-bit mono, 48 kHz 16-bit stereo, 8 kHz 8-bit mono.
# A save renders on one helper per core. Targets on two idle cores: wall time
# <= 0.6x / 0.8x / 0.65x the program's, CPU time (user + system, every
# process) <= 1.05x / 1.45x / 1.2x. On a busy machine wall times drift with
# the load (printed in the header), the CPU times much less. Beside them the
# kernel's share: system time, and page faults and context switches per
# minute of speech.
# Then the memory of saves of 1, 5 and 20 MB texts (purged after a while:
# the peaks come early and stay flat): the window's side <= the text's UTF-16
# size x 3 + 16 MB, each helper <= 16 MB.
#
#   bash bench/run.sh BUILD_DIR [english|chinese|mandarin]...
#
# Then each compressed kind against the WAV save, with its encoder settings
# beside their alternatives; the instructions of every process of a save of
# each text's start (callgrind; INSTRUCTION_KB sets how much, 16 by default);
# the console program, orvane-say -w, against espeak-ng -w on the long
# English text (wall and CPU of every process, side by side in one run).
# Then when the window first paints (with no voice cache and with a warm
# one), and the other benchmarks the build has (text loading), and the
# Mandarin reader's: its MB/s and its readings of our sentence set scored
# against pinyin-pro's and eSpeak NG's (`mandarin` alone runs only these).
set -euo pipefail

build=${1:-build}
shift || true
languages=("$@")
[[ ${#languages[@]} -gt 0 ]] || languages=(english chinese)
mandarin_only=0
if [[ "${languages[*]}" == mandarin ]]; then
    mandarin_only=1
    languages=()
fi
bench="$build/bench/orvane_engine_bench"
if ((mandarin_only)); then
    cmake --build "$build" --target orvane_mandarin_reader_bench orvane_mandarin_score
else
    [[ -x "$bench" ]] || cmake --build "$build" --target bench
fi

work=$(mktemp -d /tmp/orvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The Mandarin reader: MB/s on one core, then the scored sentence set.
mandarin() {
    local repo data speed="$build/bench/orvane_mandarin_reader_bench"
    local score="$build/bench/orvane_mandarin_score"
    [[ -x "$speed" && -x "$score" ]] || return 0
    repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    data="$repo/tests/mandarin/data"
    echo
    "$speed"
    echo
    node "$repo/bench/mandarin_pinyin_pro.js" "$repo/deps/npm/node_modules/pinyin-pro" \
        "$data/reading_sentences.tsv" "$data/user_readings.txt" >"$work/pinyin-pro.txt"
    "$score" "$data/reading_sentences.tsv" "$data/user_readings.txt" "$work/pinyin-pro.txt" --espeak
}
if ((mandarin_only)); then
    mandarin
    exit 0
fi

echo "Orvane engine benchmark: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
     "$(date -u +%FT%TZ)"
echo "(uptime: $(uptime))"

# Wall seconds, CPU seconds, peak KB and audio seconds of the espeak-ng
# program writing the text.
# Then its system seconds, minor page faults and context switches.
cli() {
    /usr/bin/time -f "%e %U %S %M %R %w %c" -o "$work/time" espeak-ng -v "$1" -s 175 \
        -w "$work/cli.wav" -f "$2" >/dev/null 2>&1
    echo "$(awk '{ printf "%s %.3f %s", $1, $2 + $3, $4 }' "$work/time")" \
         "$("$bench" duration "$work/cli.wav")" \
         "$(awk '{ printf "%s %s %s", $3, $5, $6 + $7 }' "$work/time")"
    rm -f "$work/cli.wav"
}
per_minute() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s * 60 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# Runs a block of the benchmark for each language asked for, with the voice's
# file name for the engine and its name for espeak-ng.
each_language() {
    local language
    for language in "${languages[@]}"; do
        case "$language" in
            english) "$1" english en-US gmw/en-US ;;
            chinese) "$1" chinese cmn-Latn-pinyin sit/cmn-Latn-pinyin ;;
            *) echo "unknown language: $language" >&2; exit 2 ;;
        esac
    done
}

run() {
    local language=$1 voice_file=$2 voice=$3
    local text="$work/$language.txt" kernel=()
    local count
    count=$("$bench" prepare "$language" "$text")
    echo
    echo "$language: $count $([[ $language == english ]] && echo words || echo characters)" \
         "from Debian's fortunes, voice $voice, 175 words per minute"
    printf '%-21s %8s %8s %6s %6s %8s %8s %6s %6s %9s %9s\n' format "wall s" "cli s" ratio \
        target "cpu s" "cli cpu" ratio target "window MB" "helper MB"
    for format_case in "22:22kHz 16 Bit Mono:0.6:1.05" "39:48kHz 16 Bit Stereo:0.8:1.45" \
                       "4:8kHz 8 Bit Mono:0.65:1.2"; do
        IFS=: read -r id name target cpu_target <<<"$format_case"
        # The program right before each render, so both see the same load.
        read -r cli_s cli_cpu cli_kb cli_audio cli_sys cli_faults cli_switches < <(cli "$voice" \
            "$text")
        # The compressed kinds below set their encoders against this synthesis.
        [[ -f "$work/$language.cli-cpu" ]] || echo "$cli_cpu" >"$work/$language.cli-cpu"
        read -r s self_cpu helper_cpu self_kb helper_kb audio end sys faults switches < <("$bench" \
            "$text" "$voice_file" "$id" "$work/engine.wav" 2>/dev/null)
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
        printf '%-21s %8.2f %8.2f %5sx %5sx %8.2f %8.2f %5sx %5sx %9s %9s%s\n' "$name" "$s" \
            "$cli_s" "$(ratio "$s" "$cli_s")" "$target" "$cpu" "$cli_cpu" \
            "$(ratio "$cpu" "$cli_cpu")" "$cpu_target" "$(mb "$self_kb")" "$(mb "$helper_kb")" "$note"
        kernel+=("$(printf '%-21s %7.2f %7.2f %5sx %6s %9s %9s %9s %9s' "$name" "$sys" "$cli_sys" \
            "$(ratio "$sys" "$cli_sys")" "1.3x" "$(per_minute "$faults" "$audio")" \
            "$(per_minute "$cli_faults" "$cli_audio")" "$(per_minute "$switches" "$audio")" \
            "$(per_minute "$cli_switches" "$cli_audio")")")
    done
    # The kernel's share of the same renders: system time against the
    # program's, and minor page faults and context switches per minute of
    # speech (every process).
    echo "kernel work, per minute of speech:"
    printf '%-21s %7s %7s %6s %6s %9s %9s %9s %9s\n' format "sys s" "cli sys" ratio target \
        faults "cli" switches "cli"
    printf '%s\n' "${kernel[@]}"
    echo "(espeak-ng -w itself: peak $(mb "$cli_kb") MB)"
}

# Peak memory of saves of long texts, purged after a while.
memory() {
    local language=$1 voice_file=$2 seconds=${MEMORY_SECONDS:-20}
    local text="$work/$language.txt" long="$work/long.txt"
    [[ -f "$text" ]] || "$bench" prepare "$language" "$text" >/dev/null
    echo
    echo "$language, memory of a save purged after $seconds s (8kHz 8 Bit Mono):"
    printf '%-8s %12s %9s %9s %9s\n' "text MB" "UTF-16 MB" "window MB" limit "helper MB"
    for megabytes in 1 5 20; do
        "$bench" repeat "$text" "$megabytes" "$long"
        local utf16_kb
        utf16_kb=$("$bench" utf16 "$long")
        read -r _ _ _ self_kb helper_kb _ _ < <("$bench" "$long" "$voice_file" 4 \
            "$work/engine.wav" "$seconds" 2>/dev/null)
        rm -f "$work/engine.wav" "$long"
        printf '%-8s %12s %9s %9s %9s\n' "$megabytes" "$(mb "$utf16_kb")" "$(mb "$self_kb")" \
            "$(awk -v k="$utf16_kb" 'BEGIN { printf "%.1f", k * 3 / 1024 + 16 }')" "$(mb "$helper_kb")"
    done
}

each_language run
each_language memory

# The compressed kinds against WAV: the same save (native 22kHz 16 Bit Mono)
# as each kind, its wall and CPU time (every process) and what an hour of the
# speech takes. On two cores the helpers keep both busy, so an encoder's CPU
# adds to the wall time whatever thread it runs on: a save takes at least
# half its CPU. Then each kind's encoder settings against their alternatives,
# on the WAV save, against the CPU espeak-ng -w takes to say the same text.
kinds() {
    local language=$1 voice_file=$2 voice=$3 text="$work/$1.txt" wav_s="" wav_cpu=""
    [[ -f "$text" ]] || "$bench" prepare "$language" "$text" >/dev/null
    echo
    echo "$language, each kind against WAV (22kHz 16 Bit Mono):"
    printf '%-6s %8s %9s %8s %9s %9s %10s %9s\n' kind "wall s" "vs WAV" "CPU s" "vs WAV" \
        "audio s" "MB/hour" "kbit/s"
    for kind in wav mp3 opus flac ogg; do
        local out="$work/kind.$kind" s cpu
        /usr/bin/time -f "%U %S" -o "$work/time" "$bench" "$text" "$voice_file" 22 "$out" \
            >"$work/kind.out" 2>/dev/null
        read -r s _ <"$work/kind.out"
        cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$work/time")
        local audio bytes
        audio=$("$bench" duration "$out")
        bytes=$(stat -c %s "$out")
        [[ "$kind" == wav ]] && mv "$out" "$work/kind.save.wav" || rm -f "$out"
        [[ -n "$wav_s" ]] || { wav_s=$s; wav_cpu=$cpu; }
        printf '%-6s %8.2f %8sx %8s %8sx %9s %10s %9s\n' "$kind" "$s" "$(ratio "$s" "$wav_s")" \
            "$cpu" "$(ratio "$cpu" "$wav_cpu")" "$audio" \
            "$(awk -v b="$bytes" -v a="$audio" 'BEGIN { printf "%.1f", b / a * 3600 / 1048576 }')" \
            "$(awk -v b="$bytes" -v a="$audio" 'BEGIN { printf "%.1f", b * 8 / a / 1000 }')"
    done
    local encoders="$build/bench/orvane_encoder_bench" synthesis_cpu
    if [[ -x "$encoders" ]]; then
        if [[ -f "$work/$language.cli-cpu" ]]; then
            synthesis_cpu=$(cat "$work/$language.cli-cpu")
        else
            read -r _ synthesis_cpu _ < <(cli "$voice" "$text")
        fi
        echo
        echo "$language, encoder settings on the WAV save (espeak-ng -w: $synthesis_cpu CPU s):"
        "$encoders" "$work/kind.save.wav" "$synthesis_cpu"
    fi
    rm -f "$work/kind.save.wav"
}
each_language kinds

# Instructions of every process together (callgrind, following each helper
# and each fork) for the start of the text, against espeak-ng -w on the same
# start: CPU seconds on a shared machine move by up to a quarter between
# identical runs, instruction counts by well under 1 %. Each fork dumps its
# counts before it forks and starts again from zero, so nothing is counted
# twice. Targets: native <= 1.01x, 8 kHz 8-bit <= 1.08x, 48 kHz stereo <= 1.25x.
instructions_of() {
    rm -rf "$work/callgrind" && mkdir "$work/callgrind"
    valgrind --tool=callgrind --trace-children=yes --dump-before=fork \
        --callgrind-out-file="$work/callgrind/out.%p" "$@" >/dev/null 2>&1
    awk '/^summary:/ { total += $2 } END { printf "%.0f", total }' "$work/callgrind"/out.*
}
instructions() {
    local language=$1 voice_file=$2 voice=$3 text="$work/$1.txt" start="$work/start.txt"
    if ! command -v valgrind >/dev/null; then
        echo
        echo "$language, instructions: skipped, valgrind is not installed"
        return 0
    fi
    [[ -f "$text" ]] || "$bench" prepare "$language" "$text" >/dev/null
    head -c "${INSTRUCTION_KB:-16}000" "$text" | iconv -f UTF-8 -t UTF-8 -c >"$start"
    local cli_count
    cli_count=$(instructions_of espeak-ng -v "$voice" -s 175 -w "$work/cli.wav" -f "$start")
    local audio
    audio=$("$bench" duration "$work/cli.wav")
    rm -f "$work/cli.wav"
    echo
    echo "$language, instructions of every process, first $(wc -c <"$start") bytes" \
         "($audio s of speech; espeak-ng -w: $(awk -v n="$cli_count" 'BEGIN { printf "%.3f", n / 1e9 }') G):"
    printf '%-21s %12s %12s %8s %7s\n' format ours "espeak-ng" ratio target
    for format_case in "22:22kHz 16 Bit Mono:1.01" "4:8kHz 8 Bit Mono:1.08" \
                       "39:48kHz 16 Bit Stereo:1.25"; do
        IFS=: read -r id name target <<<"$format_case"
        local count
        count=$(instructions_of "$bench" "$start" "$voice_file" "$id" "$work/engine.wav")
        rm -f "$work/engine.wav"
        printf '%-21s %12s %12s %7sx %6sx\n' "$name" "$count" "$cli_count" \
            "$(awk -v a="$count" -v b="$cli_count" 'BEGIN { printf "%.4f", a / b }')" "$target"
    done
    rm -rf "$work/callgrind" "$start"
}
each_language instructions

# orvane-say -w against espeak-ng -w: the same save from a terminal, with the
# start-up (voices listed, helpers started) counted.
say_bench() {
    local say="$build/console/orvane-say" text="$work/english.txt"
    [[ -x "$say" ]] || return 0
    [[ -f "$text" ]] || "$bench" prepare english "$text" >/dev/null
    echo
    echo "orvane-say -w against espeak-ng -w: english, en-us, 175 words per minute," \
         "native 22kHz 16 Bit Mono"
    printf '%-12s %8s %8s %6s %8s %8s %6s %8s %8s\n' run "wall s" "cli s" ratio "cpu s" \
        "cli cpu" ratio "audio s" "cli aud"
    for attempt in 1 2; do
        read -r cli_s cli_cpu _ cli_audio _ < <(cli gmw/en-US "$text")
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$say" -q -v en-us -w "$work/say.wav" \
            "$text" >/dev/null 2>&1
        read -r s cpu < <(awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time")
        audio=$("$bench" duration "$work/say.wav")
        rm -f "$work/say.wav"
        printf '%-12s %8.2f %8.2f %5sx %8.2f %8.2f %5sx %8s %8s\n' "$attempt" "$s" "$cli_s" \
            "$(ratio "$s" "$cli_s")" "$cpu" "$cli_cpu" "$(ratio "$cpu" "$cli_cpu")" "$audio" \
            "$cli_audio"
    done
}
for language in "${languages[@]}"; do
    [[ "$language" == english ]] && say_bench
done

# The joins of a long save of a novel-like text (dialogue, quotes, brackets,
# hard-wrapped lines): its length against espeak-ng -w on the whole text, and
# the silence at each join against the same text around it said at once.
if [[ -x "$build/bench/orvane_joins_bench" ]]; then
    echo
    "$build/bench/orvane_joins_bench" "$work"
fi

# When the window first paints against when it was shown, and when its voice
# list was filled (ms from the process's start, five starts each): with no
# voice cache (the voices are listed by a helper) and with a warm one.
# Targets: painted <= shown + 10, filled <= 150.
first_paint="$build/bench/orvane_first_paint_bench"
if [[ -x "$first_paint" ]]; then
    echo
    echo "First paint, offscreen (ms from the process's start; targets: paint - show <= 10," \
         "filled <= 150):"
    printf '%-6s %-6s %8s %8s %8s %8s %8s\n' cache start shown painted "paint-sh" filled listed
    mkdir -p "$work/cache"
    for cache in none warm; do
        for start in 1 2 3 4 5; do
            [[ $cache == none ]] && rm -rf "$work/cache/orvane"
            read -r shown painted filled listed < <(XDG_CACHE_HOME="$work/cache" \
                "$first_paint" 2>/dev/null)
            printf '%-6s %-6s %8s %8s %8s %8s %8s\n' "$cache" "$start" "$shown" "$painted" \
                "$(awk -v a="$painted" -v b="$shown" 'BEGIN { printf "%.1f", a - b }')" \
                "$filled" "$listed"
        done
    done
fi

# The other benchmarks of the build, if it has them.
loading="$build/bench/orvane_text_loading_bench"
if [[ -x "$loading" ]]; then
    echo
    echo "Text loading:"
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$loading"
fi

mandarin
