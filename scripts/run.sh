#!/usr/bin/env bash
# Builds Kelvane (or, with the argument "moravel", the test console Moravel)
# and the emulator, nothing else, in a folder of its own, and starts it: on
# the synthesizer when one is attached, else on the emulated one.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-run"
case "${1:-kelvane}" in
  kelvane) target=kelvane; program=$build/controller/kelvane; name=Kelvane ;;
  moravel) target=moravel; program=$build/testconsole/moravel; name=Moravel ;;
  *) echo "usage: scripts/run.sh [kelvane|moravel]" >&2; exit 2 ;;
esac
scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF -DKELVANE_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$target" usbsim_preload

# Whether a USB device with the synthesizer's vendor and product id is attached.
synthesizer_attached() {
  local device
  for device in /sys/bus/usb/devices/*; do
    if [ -r "$device/idVendor" ] && [ -r "$device/idProduct" ] &&
       [ "$(cat "$device/idVendor")" = 16c0 ] && [ "$(cat "$device/idProduct")" = 05dc ]; then
      return 0
    fi
  done
  return 1
}

if synthesizer_attached; then
  exec "$program"
fi
echo "No synthesizer attached: $name runs on the emulated one;" \
     "its SI570 output frequency is printed here when it changes." >&2
LD_PRELOAD="$PWD/$build/usbsim/libusbsim.so" exec "$program"
