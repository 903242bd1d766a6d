#!/usr/bin/env bash
# Takes a picture of every window of both programs, as they run on the
# emulated synthesizer under a virtual display, and writes them as PNG files
# into OUT_DIR (docs/ by default): the README's pictures. Each window is
# opened as an operator would, from the keyboard. Builds first unless a
# BUILD_DIR is given.
#
#   scripts/screenshots.sh [BUILD_DIR [OUT_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  scripts/deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$(nproc)"
  build=$PWD/build
fi
out=$(mkdir -p "${2:-docs}" && cd "${2:-docs}" && pwd)

tools=()
command -v xdotool >/dev/null || tools+=(xdotool)
command -v import >/dev/null || tools+=(imagemagick)
if [ ${#tools[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${tools[@]}"
fi

# The programs run from a folder of their own, so that they start from the
# default settings and keep them there, away from the build's.
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cp "$build/controller/kelvane" "$build/testconsole/moravel" "$run/"

export RUN_DIR=$run OUT_DIR=$out EMULATOR=$build/usbsim/libusbsim.so
timeout 300 xvfb-run -a -s "-screen 0 1600x1200x24" bash -euo pipefail -c '
export QT_QPA_PLATFORM=xcb

# The id of the window whose title is exactly $1, once it shows.
window() {
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.1
  done
  echo "screenshots: no window \"$1\" showed" >&2
  return 1
}

# Starts a program and waits for its first window, titled $2.
start() {
  LD_PRELOAD=$EMULATOR "$RUN_DIR/$1" >/dev/null 2>&1 &
  program=$!
  main=$(window "$2")
  xdotool windowfocus --sync "$main"
  sleep 1.5  # the online check and the first paint
}

stop() { kill "$program"; wait "$program" || true; }

# How many windows of the running program show (its menus among them).
shown() { xdotool search --onlyvisible --pid "$program" 2>/dev/null | wc -l; }

# Presses keys, then waits until one more window of the program shows.
opens() {
  local before
  before=$(shown)
  xdotool key "$@"
  for _ in $(seq 50); do
    [ "$(shown)" -gt "$before" ] && return
    sleep 0.1
  done
  echo "screenshots: $* opened nothing" >&2
  return 1
}

# The picture of the window titled $1, once it has painted.
shoot() {
  local id
  id=$(window "$1")
  sleep 1
  import -window "$id" "$OUT_DIR/$2.png"
  echo "$OUT_DIR/$2.png"
}

# The operator tunes to 7.05 MHz in the frequency field, which has the
# focus at start, and leaves it; Ctrl+Q keeps the frequency for the others.
start kelvane "Kelvane 2"
xdotool key ctrl+a type 7.05
xdotool key Tab
shoot "Kelvane 2" kelvane-main
xdotool key ctrl+q
wait "$program"

# The same under a dark desktop theme: Qt takes the colours of a KDE
# desktop from its kdeglobals, here a dark scheme in the run folder.
mkdir -p "$RUN_DIR/dark"
printf "%s\n" "[Colors:Window]" "BackgroundNormal=43,43,43" "ForegroundNormal=224,224,224" \
  "[Colors:View]" "BackgroundNormal=30,30,30" "ForegroundNormal=224,224,224" \
  "[Colors:Button]" "BackgroundNormal=53,53,53" "ForegroundNormal=224,224,224" \
  "[Colors:Selection]" "BackgroundNormal=48,140,198" "ForegroundNormal=255,255,255" \
  "[Colors:Tooltip]" "BackgroundNormal=53,53,53" "ForegroundNormal=224,224,224" \
  >"$RUN_DIR/dark/kdeglobals"
XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 XDG_CONFIG_HOME=$RUN_DIR/dark start kelvane "Kelvane 2"
shoot "Kelvane 2" kelvane-main-dark
xdotool key ctrl+q
wait "$program"

# A few memories for their window to list.
printf "%s\n" "memory \"FT8 40 m\" 7074000" "memory \"FT8 20 m\" 14074000" \
  "memory \"2 m transverter\" 144300000 multiplier=1 offset=-116" \
  "memory \"x4 receiver\" 7074000 multiplier=4 offset=0" >"$RUN_DIR/Kelvane-memories.txt"

# From the main window: Alt and the menu'\''s underlined letter, then the
# item'\''s; in the self-flasher, Tab from its listing to "Dump Flash".
for window in "Setup:s g::kelvane-setup" "EEPROM Editor:s e::kelvane-eeprom" \
              "Self-Flasher Utility:s f:Tab space:kelvane-flasher" \
              "About Kelvane:h a::kelvane-about" "Memories:t m::kelvane-memories"; do
  IFS=: read -r title keys then picture <<<"$window"
  start kelvane "Kelvane 2"
  read -r menu item <<<"$keys"
  opens "alt+$menu"
  if [ -n "$item" ]; then xdotool key "$item"; fi
  if [ -n "$then" ]; then
    xdotool windowfocus --sync "$(window "$title")"
    xdotool key $then
  fi
  shoot "$title" "$picture"
  stop
done

# The setup dialog on two emulated synthesizers, its Synthesizer list
# dropped down: Tab from the first field to the list, then Alt+Down. The
# list is a window of its own over the dialog, so the screen is cut to it.
export KELVANE_SIM_SERIALS=A1B2,C3D4
start kelvane "Kelvane 2"
opens alt+s
xdotool key g
setup=$(window Setup)
xdotool windowfocus --sync "$setup"
xdotool key Tab Tab Tab Tab Tab Tab Tab
opens alt+Down
sleep 1
eval "$(xdotool getwindowgeometry --shell "$setup")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$OUT_DIR/kelvane-synthesizers.png"
echo "$OUT_DIR/kelvane-synthesizers.png"
stop
unset KELVANE_SIM_SERIALS

# The bus report, as "TestUSB" gives it: a click on its drawn place
# (592, 345 of 734 by 519), wherever the font has grown the window to.
start moravel Moravel
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH * 592 / 734)) $((HEIGHT * 345 / 519)) click 1
shoot Moravel moravel-console
stop
'
