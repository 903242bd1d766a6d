#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 60) on one core, keeping a working
# corpus per target under build-fuzz/corpus/, seeded from fuzz/corpus/<name>/.
# Prints one line per target and fails when any target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKELVANE_SANITIZE=ON -DKELVANE_FUZZ=ON -DKELVANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

failed=0
for target in build-fuzz/fuzz/fuzz_*; do
  [[ -x $target && -f $target ]] || continue
  name=$(basename "$target")
  name=${name#fuzz_}
  corpus=build-fuzz/corpus/$name
  artifacts=build-fuzz/crashes/$name/
  log=build-fuzz/fuzz-$name.log
  mkdir -p "$corpus" "$artifacts"
  # The seeds stay in the source tree: libFuzzer adds only to the first directory.
  seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  if "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
       "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    failed=1
  fi
  # The last status line of libFuzzer, e.g. "#1234 DONE cov: 300 ft: 900 corp: 40/1kb ...".
  status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  printf '%-20s %-6s execs %-9s cov %-5s ft %-6s corpus %s\n' "$name" "$result" "${execs:-?}" \
    "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")" \
    "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")" \
    "$(find "$corpus" -type f | wc -l)"
  if [[ $result == FAILED ]]; then
    grep -h 'Test unit written to' "$log" || echo "  see $log"
  fi
done
exit "$failed"
