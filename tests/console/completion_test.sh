#!/usr/bin/env bash
# The bash completion of orvane-say: its options, the voice ids and format
# short forms the installed program lists, and folders for -o.
#   completion_test.sh COMPLETION_FILE FOLDER_OF_ORVANE_SAY
set -euo pipefail
completion=$1
export PATH="$2:$PATH"
. "$completion"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The words bash offers for a command line whose last word is being typed.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _orvane_say
    printf '%s\n' "${COMPREPLY[@]}"
}

offered=$(complete_line orvane-say -v cmn)
[[ $offered == *cmn-latn-pinyin* && $offered == *$'\n'* ]] || fail "-v cmn offers: $offered"
grep -qx cmn <<<"$offered" || fail "-v cmn does not offer cmn: $offered"
[[ $(complete_line orvane-say -v "") == *en-us* ]] || fail "-v offers no en-us"

[[ $(complete_line orvane-say -f 48k16) == 48k16m$'\n'48k16s ]] ||
    fail "-f 48k16 offers: $(complete_line orvane-say -f 48k16)"

options=$(complete_line orvane-say --p)
[[ $options == --phonemes$'\n'--pinyin ]] || fail "--p offers: $options"
for option in --voices --formats --encoding --output-dir --quiet --version; do
    grep -qx -- "$option" <(complete_line orvane-say --) || fail "-- does not offer $option"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/chapters"
: >"$scratch/chapter.txt"
[[ $(complete_line orvane-say -o "$scratch/ch") == "$scratch/chapters" ]] ||
    fail "-o offers: $(complete_line orvane-say -o "$scratch/ch")"
[[ -z $(complete_line orvane-say -r 1) || $(complete_line orvane-say -r 1) == *10* ]] ||
    fail "-r offers: $(complete_line orvane-say -r 1)"
echo "completion: ok"
