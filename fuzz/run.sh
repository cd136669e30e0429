#!/usr/bin/env bash
# Runs one fuzz target.
#   replay: every seed of its corpus once, without fuzzing;
#   fuzz:   fuzzing from its seeds and its working corpus (new inputs go to WORK/corpus, never
#           into the repository's seeds), with any further libFuzzer flags given;
#   brief:  the same from the seeds alone (WORK/corpus is emptied first), so that a short run
#           costs the same every time however much earlier runs found.
# Crashes, leaks and hangs fail the run and are written to WORK/artifacts.
# Usage: run.sh replay|fuzz|brief BINARY SEEDS WORK MAX_LEN [libFuzzer flags...]
set -euo pipefail
mode=$1 binary=$2 seeds=$3 work=$4 max_len=$5
shift 5
if [ "$mode" = brief ]; then
    rm -rf "$work/corpus"
    mode=fuzz
fi
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
flags=(-max_len="$max_len" -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$work/artifacts/" -print_final_stats=1)
case "$mode" in
    replay)
        mapfile -t inputs < <(find "$seeds" -type f | sort)
        exec "$binary" "${flags[@]}" "$@" "${inputs[@]}"
        ;;
    fuzz)
        exec "$binary" "${flags[@]}" "$@" "$work/corpus" "$seeds"
        ;;
    *)
        echo "usage: $0 replay|fuzz|brief BINARY SEEDS WORK MAX_LEN [flags...]" >&2
        exit 2
        ;;
esac
