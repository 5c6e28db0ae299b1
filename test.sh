#!/usr/bin/env bash
# Installs what is missing, builds the debug build with sanitizers and runs every test; then, with
# no arguments, runs the threaded tests of the media runtime and of the program under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
# Twice as many tests as cores: many of them wait on sockets, child programs and timers.
ctest --preset dev -j "$((2 * $(nproc)))" "$@"
if [ "$#" -eq 0 ]; then
    # The program's suites whose panes, overview and callbacks hear the engine's thread, and the
    # files that hold them: the thread sanitizer build compiles no other test file.
    app_suites='CallbacksTest.*:HostPanes.*:IndicatorPanes.*:OverviewTest.*:Panes.*'
    app_files='(engine_callbacks|host_panes|indicator_panes|overview|panes)_test|pane_fixture'
    cmake --preset tsan -DZT_TEST_SOURCES_MATCHING="/platform/dshow/tests/|/app/tests/($app_files)\.cpp\$" >/dev/null
    cmake --build --preset tsan --target platform_dshow_tests app_tests
    export TSAN_OPTIONS=halt_on_error=1
    build/tsan/platform/dshow/platform_dshow_tests --gtest_brief=1
    build/tsan/app/app_tests --gtest_brief=1 --gtest_filter="$app_suites"
fi
