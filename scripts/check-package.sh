#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR and checks that it carries every
# installed file (the guide with its pictures, the changelog, and the old
# commands' names as links), that its desktop entries are valid and start their
# programs, and that its Depends names the package of every library its
# programs link.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
build=$(cd "$build" && pwd)
sources=$(cd "$(dirname "$0")/.." && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "check-package: FAIL: $*" >&2; exit 1; }

# A stale package from an earlier run would hide a failed build.
rm -f "$build"/kelvane_*.deb
(cd "$build" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$build"/kelvane_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || fail "expected one kelvane_*.deb in $build, found ${#debs[@]}"
deb=${debs[0]}
echo "Package: $deb"

echo "== Contents"
dpkg-deb -c "$deb" | tee "$tmp/contents"
# Paths as ./usr/..., links and directories alike.
awk '{ print $6 }' "$tmp/contents" | sed 's|/$||' >"$tmp/paths"

guide=/usr/share/doc/kelvane
required=(
  /usr/bin/kelvane
  /usr/bin/moravel
  /usr/bin/kelvane-cli
  "$guide/README.md"
  "$guide/CHANGELOG.md"
  /usr/share/applications/kelvane.desktop
  /usr/share/applications/moravel.desktop
  /usr/share/icons/hicolor/scalable/apps/kelvane.svg
  /usr/share/icons/hicolor/scalable/apps/moravel.svg
  /usr/share/man/man1/kelvane-cli.1.gz
)
# Every picture the guide shows, where its relative links look.
while read -r picture; do
  required+=("$guide/$picture")
done < <(grep -o '](docs/[^)]*\.png)' "$sources/README.md" | sed 's/^](//; s/)$//' | sort -u)
missing=()
for f in "${required[@]}"; do
  grep -qxF ".$f" "$tmp/paths" || missing+=("$f")
done
# udev reads both; with merged /usr they are the same directory.
rule=60-kelvane-synthesizer.rules
grep -qxE "\./(usr/)?lib/udev/rules\.d/$rule" "$tmp/paths" || missing+=("/usr/lib/udev/rules.d/$rule")
# Rig control's network part, which Kelvane loads only when it is used.
grep -qE '^\./usr/lib/(.+/)?kelvane/libkelvane_rigctl\.so$' "$tmp/paths" \
  || missing+=("/usr/lib/.../kelvane/libkelvane_rigctl.so")
[ ${#missing[@]} -eq 0 ] || fail "missing from the package: ${missing[*]}"
echo "All expected files present."

# The old capitalised commands, links to the new ones for a release.
for program in kelvane moravel; do
  link=${program^}
  grep -qE "^l.* \./usr/bin/$link -> $program\$" "$tmp/contents" \
    || fail "/usr/bin/$link is not a link to $program"
done
echo "Kelvane and Moravel link to kelvane and moravel."

dpkg-deb -x "$deb" "$tmp/root"

echo "== Desktop entries"
for d in kelvane moravel; do
  desktop-file-validate "$tmp/root/usr/share/applications/$d.desktop" \
    || fail "$d.desktop does not validate"
done
echo "Both desktop entries validate."

echo "== Depends"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Package names only, without versions or alternatives' bars.
declared=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/:.*//; s/[[:space:]]//g' | grep -v '^$' | sort -u)

needed=()
while IFS= read -r -d '' f; do
  file -b "$f" | grep -q '^ELF' || continue
  while read -r lib path; do
    [ -n "$path" ] || fail "${f#"$tmp/root"} needs $lib, which ldd cannot find"
    # dpkg knows the path it unpacked, which may be under /lib or /usr/lib.
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null \
            || { [[ $path == /usr/* ]] && dpkg -S "${path#/usr}" 2>/dev/null; } || true)
    [ -n "$owner" ] || fail "no Debian package owns $path (${f#"$tmp/root"} needs $lib)"
    pkg=${owner%%:*}
    [ "$pkg" = kelvane ] && continue
    echo "${f#"$tmp/root"}: $lib -> $path ($pkg)"
    needed+=("$pkg")
  done < <(
    # The direct NEEDED entries only, each resolved through ldd's search.
    resolved=$(ldd "$f")
    readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | while read -r lib; do
      printf '%s %s\n' "$lib" "$(awk -v l="$lib" '$1 == l && $2 == "=>" && $3 ~ /^\// { print $3 }' <<<"$resolved")"
    done
  )
done < <(find "$tmp/root" -type f -print0)

[ ${#needed[@]} -gt 0 ] || fail "found no linked libraries in the package's programs"
undeclared=()
for p in $(printf '%s\n' "${needed[@]}" | sort -u); do
  grep -qxF "$p" <<<"$declared" || undeclared+=("$p")
done
[ ${#undeclared[@]} -eq 0 ] || fail "linked but not in Depends: ${undeclared[*]}"
echo "Depends covers every linked library's package."

echo "== Desktop entries start their programs"
# Each Exec line runs from the unpacked package under a virtual display (on
# it, whatever platform the tests chose), on the emulated synthesizer, until
# its window shows.
emulator="$build/usbsim/libusbsim.so"
[ -f "$emulator" ] || fail "no emulator at $emulator to start the programs on"
for d in kelvane moravel; do
  entry="$tmp/root/usr/share/applications/$d.desktop"
  command=$(sed -n 's/^Exec=//p' "$entry")
  name=$(sed -n 's/^Name=//p' "$entry")
  mkdir -p "$tmp/run-$d"
  (cd "$tmp/run-$d" && PATH="$tmp/root/usr/bin:$PATH" EMULATOR="$emulator" \
    timeout 60 xvfb-run -a bash -c '
      QT_QPA_PLATFORM=xcb LD_PRELOAD="$EMULATOR" '"$command"' >/dev/null 2>&1 &
      program=$!
      for _ in $(seq 100); do
        if xwininfo -root -tree 2>/dev/null | grep -q "\"'"$name"'"; then kill $program; exit 0; fi
        kill -0 $program 2>/dev/null || exit 1
        sleep 0.2
      done
      kill $program; exit 1') || fail "$d.desktop: \"$command\" showed no window named $name"
  echo "$d.desktop: $command shows its window."
done
echo "check-package: OK"
