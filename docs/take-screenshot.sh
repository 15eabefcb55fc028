#!/usr/bin/env bash
# Takes docs/screenshot.png: Orvane on a virtual X server with a short text
# typed in. Needs xvfb, xdotool and ImageMagick; run from the repository root
# after building into build/ (or pass another build folder).
set -euo pipefail
build=${1:-build}
out=docs/screenshot.png

shoot() {
    "$build/app/orvane" &
    local pid=$!
    sleep 6
    local window
    window=$(xdotool search --name '^Orvane$' | head -1)
    xdotool mousemove --window "$window" 150 150 click 1
    LC_ALL=C.UTF-8 xdotool type --delay 40 "Orvane 把文字读出来，也能把整段文字保存为 WAV 音频文件。"
    xdotool key Return
    LC_ALL=C.UTF-8 xdotool type --delay 40 "It reads text aloud and saves it as a WAV file."
    xdotool mousemove 1000 760
    sleep 1
    import -window root "$1"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
export -f shoot
export build

full=$(mktemp --suffix=.png)
LANG=zh_CN.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24" bash -c "shoot $full"
convert "$full" -trim "$out"
rm -f "$full"
