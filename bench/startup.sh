#!/usr/bin/env bash
# Start-up weight of Kelvane, rig control off, against a bare Qt 6 window
# with what every such window has (bench/bare_window.cpp): the time from
# start until the first window has been drawn, and the peak resident memory,
# each the median of RUNS runs, and their ratios. Both run on Qt's offscreen
# platform (or the one QT_QPA_PLATFORM names), Kelvane on the emulated
# synthesizer, with a home of their own, so that nothing of the user's is
# read or written. Builds nothing: give a build directory configured with
# -DKELVANE_BENCH=ON.
#
#   bench/startup.sh BUILD_DIR [RUNS]
#   QT_QPA_PLATFORM=xcb xvfb-run -a bench/startup.sh BUILD_DIR   (an X display)
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: bench/startup.sh BUILD_DIR [RUNS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-20}
kelvane=$build/controller/kelvane
bare=$build/bench/bare_window
emulator=$build/usbsim/libusbsim.so
for file in "$kelvane" "$bare" "$emulator"; do
  if [ ! -f "$file" ]; then
    echo "startup: $file is missing; build with -DKELVANE_BENCH=ON" >&2
    exit 1
  fi
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
  XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run \
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} KELVANE_QUIT_WHEN_SHOWN=1

# One run of a program: "microseconds kilobytes".
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$home/rss" -f %M "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$home/rss")"
}

# Both start through env, so that its start weighs on both alike. Kelvane's
# settings file is not there yet: the defaults, rig control off.
run_kelvane() { measure env LD_PRELOAD="$emulator" "$kelvane" --settings "$home/Kelvane.ini"; }
run_bare() { measure env "$bare"; }

# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A first run of each fills the file cache; the runs then take turns, so
# that a busy moment of the machine strikes both alike.
run_kelvane >/dev/null
run_bare >/dev/null
: >"$home/kelvane" >"$home/bare"
for _ in $(seq "$runs"); do
  run_kelvane >>"$home/kelvane"
  run_bare >>"$home/bare"
done

kelvane_us=$(cut -d' ' -f1 "$home/kelvane" | median)
kelvane_kb=$(cut -d' ' -f2 "$home/kelvane" | median)
bare_us=$(cut -d' ' -f1 "$home/bare" | median)
bare_kb=$(cut -d' ' -f2 "$home/bare" | median)
awk -v ku="$kelvane_us" -v kk="$kelvane_kb" -v bu="$bare_us" -v bk="$bare_kb" -v n="$runs" 'BEGIN {
  printf "median of %d runs     time to first window   peak resident memory\n", n
  printf "bare Qt window        %8.1f ms            %8d KiB\n", bu / 1000, bk
  printf "Kelvane, rig off      %8.1f ms            %8d KiB\n", ku / 1000, kk
  printf "Kelvane / bare        %8.2fx              %8.2fx\n", ku / bu, kk / bk
}'
