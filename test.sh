#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; those of the shared records store
# against $QUORVEL_TEST_POSTGRES, or a throwaway PostgreSQL server of their own when it is unset.
#   ./test.sh              normal build in build/
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --fuzz       the HEX loader's libFuzzer target, built with clang in build-fuzz/
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build
deps=(run build test)
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
targets=()
ctest_args=()
case "${1:-}" in
  "") ;;
  --sanitize)
    build_dir=build-asan
    # -O1 with line tables: the usual sanitizer build, and much quicker to compile than -O2 -g.
    cmake_args+=(-DQUORVEL_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1")
    ;;
  --fuzz)
    build_dir=build-fuzz
    cmake_args+=(-DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_FUZZ=ON -DQUORVEL_GUI=OFF)
    targets=(--target hex_loader_fuzz)
    ctest_args=(-L fuzz)
    deps=(build test fuzz)
    ;;
  *)
    echo "usage: ./test.sh [--sanitize | --fuzz]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh "${deps[@]}"
jobs=$(nproc)
cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs" "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
# The shared-records tests need a PostgreSQL server; the fuzz target none.
with_server=(scripts/with-test-postgres.sh)
[ "${1:-}" != --fuzz ] || with_server=()
"${with_server[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${ctest_args[@]}"
