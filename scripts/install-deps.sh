#!/usr/bin/env bash
# Installs the Debian 12 packages Orvane needs to build, run and test, if any
# are missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  qt6-translations-l10n  # Qt's own dialog and button texts in the user's language
  cmark                  # renders README.md as the page the About box opens
  libespeak-ng-dev espeak-ng-data espeak-ng
  libpcaudio-dev libsoxr-dev libsonic-dev libsndfile1-dev
  libmp3lame-dev libopusenc-dev  # MP3 and Opus with speech-fitted encoder settings
  libdbus-1-dev          # the task bar's progress, on a connection that never blocks the window
  fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils sox xvfb xauth x11-apps
  ffmpeg libsox-fmt-all  # independent readers of the compressed files the tests save
  openbox x11-utils wmctrl xdotool dbus-daemon dbus-session-bus-common
  fortunes fortunes-zh time
  valgrind               # the benchmark counts every process's instructions (callgrind)
  librsvg2-bin dpkg-dev file lintian appstream desktop-file-utils
  python3-jieba opencc   # the Mandarin reader's word list and its traditional forms
)
# pinyin-pro's readings come from npm (deps/npm); Debian's node if there is none.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

# The npm packages pinned in deps/npm/package-lock.json, when they are
# missing or older than the lock file.
install_npm_packages() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/deps/npm"
  if [[ ! -f "$dir/node_modules/.package-lock.json" ||
        "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]]; then
    echo "Installing npm packages in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

if ((${#missing[@]} == 0)); then
  install_npm_packages
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_npm_packages
