#!/usr/bin/env bash
# The sanitizer build and the libFuzzer harnesses (cmake/Fuzz.cmake).
#
#   scripts/fuzz.sh build BUILD
#       configures BUILD with clang and -DFUZZING=ON (AddressSanitizer,
#       UndefinedBehaviorSanitizer) and builds every fuzz_<name> harness
#   scripts/fuzz.sh run BUILD NAME SECONDS [libFuzzer options...]
#       runs fuzz_NAME for SECONDS on a copy of its committed seed corpus
#       (BUILD/runs/NAME/corpus, or FUZZ_RUNS/NAME/corpus, collects what the
#       run finds; the seeds are
#       not changed); 0 when nothing was found, 1 when something was: the
#       crash, leak or sanitizer report is kept in BUILD/runs/NAME
#   scripts/fuzz.sh list BUILD
#       the harness names
#
# Exits 77 (skipped) when clang or its fuzzer runtime is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
what="${1:?build, run or list}"
build="${2:?build directory}"
mkdir -p "$build"
build=$(cd "$build" && pwd)

need_clang() {
    cxx=${CXX_FUZZ:-clang++}
    cc=${CC_FUZZ:-clang}
    if ! command -v "$cxx" >/dev/null 2>&1; then
        echo "fuzz: $cxx not found (install clang and libclang-rt-14-dev)"; exit 77
    fi
    if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long){return 0;}' |
            "$cxx" -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null; then
        echo "fuzz: libFuzzer runtime missing (libclang-rt-14-dev)"; exit 77
    fi
}

case "$what" in
build)
    need_clang
    # A lock: parallel CTest runs share the one sanitizer build.
    mkdir -p "$build"
    exec 9>"$build/.lock"
    flock 9
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DFUZZING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
    else
        cmake "$build" >/dev/null
    fi
    mapfile -t names < <(awk '{print "fuzz_" $1}' "$build/fuzzers.txt")
    cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target "${names[@]}"
    ;;
list)
    awk '{print $1}' "$build/fuzzers.txt"
    ;;
run)
    need_clang
    name="${3:?harness name}"
    seconds="${4:?seconds}"
    shift 4
    read -r _ corpus max_len < <(awk -v n="$name" '$1 == n' "$build/fuzzers.txt")
    [ -n "${corpus:-}" ] || { echo "fuzz: no harness $name in $build"; exit 2; }
    out="${FUZZ_RUNS:-$build/runs}/$name"
    mkdir -p "$out/corpus"
    cp -n "$corpus"/* "$out/corpus/" 2>/dev/null || true
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    # Full stacks, so that a leak is told apart by where it was made.
    export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/fuzz-leaks.supp}
    cd "$out"
    exec "$build/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 "$@" corpus
    ;;
*)
    echo "fuzz: build, run or list"; exit 2
    ;;
esac
