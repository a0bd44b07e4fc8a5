#!/usr/bin/env bash
# Configures the project in a fresh folder with the given arguments, builds mpsim and runs it on
# the first example: the build must never fail on how it links.
# Usage: configure_and_run.sh SOURCE_DIR [CMAKE_ARGUMENT]...
set -euo pipefail
source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source_dir" -B "$work/build" "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target mpsim -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; exit 1; }
cp "$source_dir/examples/first/mpgm.txt" "$source_dir/examples/first/in.obj" "$work"
(cd "$work" && ASAN_OPTIONS=detect_leaks=0 ./build/mpsim) >"$work/out"
cmp "$work/out" "$source_dir/examples/first/expected.out"
grep -E "left out|static programs" "$work/configure.log" || true
