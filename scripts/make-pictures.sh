#!/usr/bin/env bash
# Makes the README's pictures of the screens with hdsector --screenshot, on the demo disk:
# the Chinese set under doc/pictures and the English one (--lang en) under doc/pictures/en.
# Each line of the table is one picture: its file name, a bar, and the keys (as --keys
# takes them) that lead from the start screen to the screen to show.
#
#   bash scripts/make-pictures.sh [HDSECTOR]     (default: build-release/hdsector)
set -euo pipefail
cd "$(dirname "$0")/.."

pictures=(
  "start|"
  "menu|Enter"
  "disk-info|Enter Enter"
  "viewer|Enter Down Enter 0 Enter"
  "save-dialog|Enter Down Down Enter"
  "search|Enter Down Down Down Enter Click:7,37 Move:20,70"
  "search-results|Enter Down Down Down Enter Click:17,26 f Move:20,70"
)

binary=$(realpath "${1:-build-release/hdsector}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for lang in zh en; do
  dir=doc/pictures
  [ "$lang" = zh ] || dir=doc/pictures/$lang
  mkdir -p "$dir"
  out=$(realpath "$dir")
  for line in "${pictures[@]}"; do
    name=${line%%|*}
    keys=${line#*|}
    # In a directory of its own, so the demo disk is made there and is the same every time.
    (cd "$work" && "$binary" --lang "$lang" --screenshot "$out/$name.png" --keys "$keys" 2>/dev/null)
    echo "$dir/$name.png: ${keys:-(the start screen)}"
  done
done
