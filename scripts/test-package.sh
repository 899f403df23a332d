#!/usr/bin/env bash
# The library as a game takes it in:
#  1. installed into a temporary prefix (static, then shared), with
#     examples/ built against the package by CMake (find_package) and by
#     pkg-config (examples/Makefile), and run on the demonstration files
#     (convert_asset through the component `convert`);
#  2. added to a game's project with add_subdirectory: only the library is
#     built, no test is added, and the parent's cache gains nothing of ours:
#     only the entries of the dependency lookups (zlib, pkg-config's
#     vorbisfile and soxr) and those CMake's project() writes for any
#     subproject (its folders, and the version when the parent's project
#     names none).
# Prints "N passed, M failed" and exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

passed=0
failed=0
check() {  # check NAME COMMAND...: runs the command, counts and reports it
    local name=$1
    shift
    if "$@" >"$work/last.log" 2>&1; then
        passed=$((passed + 1))
        echo "ok    $name"
    else
        failed=$((failed + 1))
        echo "FAIL  $name"
        sed 's/^/      /' "$work/last.log" | tail -20
    fi
}

# The examples in folder $1 (programs built by CMake or make), run as a
# user runs them.
run_examples() {
    local bin=$1 label=$2
    check "$label: play_file plays a chip log into a WAV file" \
        bash -c "'$bin/play_file' '$root/demo/KRELMONT.VGM' 2 '$work/out.wav' && test \$(stat -c %s '$work/out.wav') -gt 44"
    check "$label: play_file names the reason for a refused file (status 2)" \
        bash -c "'$bin/play_file' '$root/tests/data/third-party/mml2vgm_test_PSG.vgm'; test \$? = 2" 
    check "$label: play_file plays Ogg Vorbis" "$bin/play_file" "$root/demo/QTXEDIT.OGG" 1
    check "$label: game_bank" "$bin/game_bank" "$root/demo"
    check "$label: audio_thread" "$bin/audio_thread" "$root/demo/KRELMONT.VGM"
    # The converters' component: a WAV with extra chunks, which the WAV
    # loader refuses, becomes one that play_file plays.
    check "$label: convert_asset makes a refused WAV playable" bash -c "
        ! '$bin/play_file' '$root/tests/data/third-party/audiofile_wav_stereo_8bit_44100.wav' 1 >/dev/null 2>&1 &&
        '$bin/convert_asset' '$root/tests/data/third-party/audiofile_wav_stereo_8bit_44100.wav' '$work/asset.wav' &&
        '$bin/play_file' '$work/asset.wav' 1"
}

for kind in static shared; do
    shared=OFF
    [ "$kind" = shared ] && shared=ON
    build=$work/$kind/build
    prefix=$work/$kind/prefix
    check "$kind: the library builds and installs" bash -c "
        cmake -S '$root' -B '$build' ${launcher[*]} -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
              -DTESSARY_BUILD_HARNESS=OFF -DTESSARY_BUILD_TOOLS=OFF -DTESSARY_BUILD_TESTS=OFF \
              -DTESSARY_BUILD_BENCH=OFF &&
        cmake --build '$build' -j $jobs &&
        cmake --install '$build' --prefix '$prefix'"
    check "$kind: one include folder holds the public headers" \
        test -f "$prefix/include/tessary/driver/tessary.h" -a -f "$prefix/include/tessary/chips/ym2612.h" \
             -a -f "$prefix/include/tessary/convert/sound_convert.h"

    check "$kind: examples/ builds against the package with CMake" bash -c "
        cmake -S '$root/examples' -B '$work/$kind/cmake-examples' ${launcher[*]} -DCMAKE_BUILD_TYPE=Release \
              -DCMAKE_PREFIX_PATH='$prefix' &&
        cmake --build '$work/$kind/cmake-examples' -j $jobs"
    run_examples "$work/$kind/cmake-examples" "$kind, CMake"

    pcdir=$(dirname "$(find "$prefix" -name tessary.pc | head -1)")
    mkdir -p "$work/$kind/pc-examples"
    check "$kind: examples/ builds with pkg-config" \
        env PKG_CONFIG_PATH="$pcdir" make -C "$root/examples" OUT="$work/$kind/pc-examples"
    export LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    run_examples "$work/$kind/pc-examples" "$kind, pkg-config"
done

# A game's project that takes the sources in with add_subdirectory, and the
# same project without them, to see what the subproject adds to the cache.
parent() {  # parent FOLDER WITH_TESSARY
    mkdir -p "$1"
    {
        echo 'cmake_minimum_required(VERSION 3.25)'
        echo 'project(Game LANGUAGES CXX)'
        echo 'enable_testing()'
        if [ "$2" = yes ]; then
            echo "add_subdirectory(\"$root\" tessary)"
            echo "add_executable(game \"$root/examples/play_file.cpp\")"
            echo 'target_link_libraries(game PRIVATE Tessary::tessary)'
        fi
    } >"$1/CMakeLists.txt"
    cmake -S "$1" -B "$1/build" "${launcher[@]}" >/dev/null
}
check "subproject: a game's project configures with the sources added" parent "$work/game" yes
parent "$work/plain" no
check "subproject: only the library and the game are built" bash -c "
    cmake --build '$work/game/build' -j $jobs >/dev/null &&
    '$work/game/build/game' '$root/demo/VAV.VGM' 1 &&
    test -z \"\$(find '$work/game/build/tessary' -type f -executable)\""
check "subproject: no test is added" bash -c "
    cd '$work/game/build' && ctest -N | grep -q 'Total Tests: 0'"
check "subproject: the build type stays the parent's (unset)" \
    grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$work/game/build/CMakeCache.txt"
entries() { grep -E '^[A-Za-z_][A-Za-z0-9_]*(:[A-Z]+)?=' "$1" | sed 's/[:=].*//' | sort -u; }
added=$(comm -13 <(entries "$work/plain/build/CMakeCache.txt") <(entries "$work/game/build/CMakeCache.txt") |
    grep -vE '^(ZLIB_|PKG_CONFIG_|pkgcfg_|__pkg_config_|prefix_result$|VORBISFILE_|SOXR_|FIND_PACKAGE_MESSAGE_DETAILS_)' |
    grep -vE '^(Tessary_(SOURCE_DIR|BINARY_DIR|IS_TOP_LEVEL)|CMAKE_PROJECT_VERSION(_[A-Z]+)?)$' || true)
check "subproject: the cache gains nothing of the project's own" test -z "$added"
[ -n "$added" ] && echo "      added: $added"

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
