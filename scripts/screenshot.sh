#!/usr/bin/env bash
# Starts the built program on a virtual X display with fresh settings and saves a picture of the
# screen: scripts/screenshot.sh [out.png] [program arguments...]. Needs xvfb and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshot.png}")
shift || true
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home \
  xvfb-run -a -s "-screen 0 1100x750x24" sh -c '
    build/src/velmora "$@" &
    pid=$!
    sleep 3
    import -window root "'"$out"'"
    kill $pid' sh "$@"
echo "$out"
