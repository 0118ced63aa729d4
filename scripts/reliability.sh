#!/usr/bin/env bash
# The reliability suite in one command:
#
#   scripts/reliability.sh [--long]
#
# 1. builds the programs (BUILD_DIR, default build/) and the sanitizer build
#    (ASan and UBSan, clang, -DFUZZING=ON) in BUILD_DIR/fuzz;
# 2. runs every libFuzzer harness, side by side: 60 s each, or 5 minutes
#    each with --long (FUZZ_SECONDS overrides either);
# 3. runs the hostile-peer matrix against the real kestrix --headless;
# 4. runs the kill loop and the full and read-only saves
#    (scripts/data-safety.sh: 100 kills per program, 200 with --long);
# 5. prints one table: harness, executions, crashes, leaks; then the matrix
#    and the kill loop. Exits 1 when anything failed.
#
# The soak (scripts/soak.sh MINUTES) is apart: it takes an hour to say much.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
long=0
[ "${1:-}" = --long ] && long=1
seconds=${FUZZ_SECONDS:-$(( long ? 300 : 60 ))}
kills=$(( long ? 200 : 100 ))
build="${BUILD_DIR:-$here/build}"
fuzzbuild="$build/fuzz"
report="$build/reliability"
rm -rf "$report"
mkdir -p "$report"

echo "== building"
BUILD_DIR="$build" "$here/scripts/build.sh" >"$report/build.log" 2>&1 || { tail -30 "$report/build.log"; exit 1; }
"$here/scripts/fuzz.sh" build "$fuzzbuild" >"$report/fuzz-build.log" 2>&1 || { tail -30 "$report/fuzz-build.log"; exit 1; }

mapfile -t harnesses < <("$here/scripts/fuzz.sh" list "$fuzzbuild")
echo "== fuzzing: ${#harnesses[@]} harnesses, ${seconds} s each, side by side"
pids=()
for h in "${harnesses[@]}"; do
    FUZZ_RUNS="$report/runs" "$here/scripts/fuzz.sh" run "$fuzzbuild" "$h" "$seconds" >"$report/fuzz-$h.log" 2>&1 &
    pids+=($!)
done

echo "== hostile-peer matrix (the real kestrix --headless)"
matrix_ok=1
# Every row the matrix defines must run and pass: a row skipped, or a run
# that stopped early, is no pass.
rows_defined=$(cd "$build/kestrix/tests/net" && ./tst_hostile -datatags 2>/dev/null | grep -c "^TestHostile matrix " || true)
(cd "$build/kestrix/tests/net" && ./tst_hostile -o "$report/hostile.txt,txt") >/dev/null 2>&1 || matrix_ok=0

echo "== kill loop and full or read-only saves"
safety_ok=1
BUILD_DIR="$build" "$here/scripts/data-safety.sh" "$kills" >"$report/data-safety.log" 2>&1 || safety_ok=0

fuzz_ok=1
for p in "${pids[@]}"; do wait "$p" || fuzz_ok=0; done

echo
printf '%-22s %14s %8s %6s\n' harness executions crashes leaks
printf '%-22s %14s %8s %6s\n' ---------------------- -------------- -------- ------
total_crashes=0 total_leaks=0
for h in "${harnesses[@]}"; do
    log="$report/fuzz-$h.log"
    runs=$(awk -F': ' '/stat::number_of_executed_units/ {print $2}' "$log" | tail -1)
    leaks=$(grep -c "ERROR: LeakSanitizer" "$log" || true)
    crashes=$(grep -cE "ERROR: (AddressSanitizer|libFuzzer: (deadly signal|timeout|out-of-memory|fuzz target exited))|runtime error:" "$log" || true)
    total_crashes=$((total_crashes + crashes))
    total_leaks=$((total_leaks + leaks))
    printf '%-22s %14s %8s %6s\n' "$h" "${runs:-?}" "$crashes" "$leaks"
done
echo
rows_pass=$(grep -c "^PASS   : TestHostile::matrix(" "$report/hostile.txt" || true)
rows_fail=$(grep -c "^FAIL!  : TestHostile::matrix(" "$report/hostile.txt" || true)
echo "hostile matrix: $rows_pass of $rows_defined rows as stated, $rows_fail not"
rows_missing=0
if (( rows_defined == 0 || rows_pass != rows_defined )); then
    rows_missing=1
    echo "  FAIL $(( rows_defined - rows_pass - rows_fail )) of the $rows_defined rows defined did not run"
fi
grep -E "^(QINFO|FAIL!) +: TestHostile::matrix\(" "$report/hostile.txt" | sed 's/^QINFO  : TestHostile::matrix/  /; s/^FAIL!  : TestHostile::matrix/  FAIL /'
echo
grep -E "^kill loop|^  |^files neither" "$report/data-safety.log" | grep -v "said:"
echo
echo "logs: $report"
if (( ! fuzz_ok || total_crashes || total_leaks || ! matrix_ok || rows_fail || rows_missing || ! safety_ok )); then
    echo "reliability: FAIL"; exit 1
fi
echo "reliability: PASS"
