#!/usr/bin/env bash
# Installs what is missing, builds the debug build with sanitizers and runs every test; then, with
# no arguments, runs the threaded tests of the media runtime and of the program under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev -j "$(nproc)" "$@"
if [ "$#" -eq 0 ]; then
    cmake --preset tsan >/dev/null
    cmake --build --preset tsan --target platform_dshow_tests app_tests
    export TSAN_OPTIONS=halt_on_error=1
    build/tsan/platform/dshow/platform_dshow_tests --gtest_brief=1
    # The program's suites whose panes, overview and callbacks hear the engine's thread.
    build/tsan/app/app_tests --gtest_brief=1 \
        --gtest_filter='CallbacksTest.*:HostPanes.*:IndicatorPanes.*:OverviewTest.*:Panes.*'
fi
