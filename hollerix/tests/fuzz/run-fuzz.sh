#!/usr/bin/env bash
# Builds the list-reader fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) straight from the reader's sources and runs it.
#
#   run-fuzz.sh OUTDIR SECONDS [libFuzzer options...]
#
# The committed seed corpus is copied into OUTDIR/corpus, which collects what
# the run finds; the seeds themselves are not changed. Exits 77 (skipped)
# when clang or its fuzzer runtime is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
hollerix="$here/../.."
engine="$hollerix/engine"
out="${1:?output directory}"
seconds="${2:?seconds}"
shift 2

cxx=${CXX_FUZZ:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "run-fuzz: $cxx not found (install clang and libclang-rt-14-dev)"; exit 77
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long){return 0;}' |
        "$cxx" -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
    echo "run-fuzz: libFuzzer runtime missing (libclang-rt-14-dev)"; exit 77
fi

mkdir -p "$out/corpus"
bin="$out/fuzz_list_reader"
sources=("$here/fuzz_list_reader.cpp" "$engine/ArchiveReader.cpp" "$engine/ArchiveWriter.cpp"
         "$engine/ByteSource.cpp" "$engine/CItemList.cpp" "$engine/ListArchive.cpp"
         "$engine/ListExtension.cpp")
newest=$(ls -t "${sources[@]}" "$0" | head -1)
if [ ! -x "$bin" ] || [ "$newest" -nt "$bin" ]; then
    # shellcheck disable=SC2046
    "$cxx" -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$hollerix" $(pkg-config --cflags Qt6Core) "${sources[@]}" $(pkg-config --libs Qt6Core) -o "$bin"
fi
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$out"
exec "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$@" corpus
