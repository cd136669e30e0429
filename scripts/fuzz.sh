#!/usr/bin/env bash
# Builds the fuzz tree (clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer on
# everything, JUCE's modules included) and fuzzes every target for long: by default 10^6 runs per
# target, shared by FUZZ_SPLIT processes that exchange their finds through the target's working
# corpus, FUZZ_PARALLEL processes at a time. Each target keeps its working corpus, its logs and
# any crash in build-fuzz/work/<target>; the summary lists the runs done and what was found.
#
#   scripts/fuzz.sh [target...]     all targets, or the ones named
#   FUZZ_RUNS=N                     runs per target (default 1000000)
#   FUZZ_SECONDS=S                  instead: seconds per process
#   FUZZ_SPLIT=K                    processes per target (default 3)
#   FUZZ_PARALLEL=J                 processes at a time (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
split=${FUZZ_SPLIT:-3}
parallel=${FUZZ_PARALLEL:-6}
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j "$parallel"

if [ -n "${FUZZ_SECONDS:-}" ]; then
    limit=(-max_total_time="$FUZZ_SECONDS")
else
    limit=(-runs=$(((${FUZZ_RUNS:-1000000} + split - 1) / split)))
fi
wanted=("$@")
selected() {
    [ ${#wanted[@]} -eq 0 ] && return 0
    local w
    for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
    return 1
}

for w in "${wanted[@]}"; do
    if ! cut -d' ' -f1 build-fuzz/fuzz-targets.txt | grep -qx -- "$w"; then
        echo "fuzz.sh: no target $w; the targets: $(cut -d' ' -f1 build-fuzz/fuzz-targets.txt | tr '\n' ' ')" >&2
        exit 2
    fi
done

names=()
while read -r name seeds max_len; do
    selected "$name" || continue
    names+=("$name")
    work="build-fuzz/work/$name"
    mkdir -p "$work"
    rm -f "$work"/long-*.log
    for ((k = 0; k < split; k++)); do
        while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
        echo "fuzzing $name ($((k + 1))/$split)"
        fuzz/run.sh fuzz "build-fuzz/$name" "$seeds" "$work" "$max_len" "${limit[@]}" -seed=$((k + 1)) \
            >"$work/long-$k.log" 2>&1 &
    done
done <build-fuzz/fuzz-targets.txt
wait || true

printf '\n%-24s %12s %10s  %s\n' target runs seconds found
status=0
for name in "${names[@]}"; do
    work="build-fuzz/work/$name"
    # awk does the matching: a process that crashed prints neither line, and the summary must go on.
    runs=$(awk '$1 == "stat::number_of_executed_units:" {s += $2} END {print s}' "$work"/long-*.log)
    seconds=$(awk '$1 == "Done" && $3 == "runs" && $5 > m {m = $5} END {print m}' "$work"/long-*.log)
    # What libFuzzer keeps of a failure (slow-unit files are only slow inputs).
    crashes=$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) 2>/dev/null | wc -l)
    unfinished=$(awk 'FNR == 1 {if (name != "" && !done) n++; name = FILENAME; done = 0}
        $1 == "Done" && $3 == "runs" {done = 1}
        END {if (name != "" && !done) n++; print n + 0}' "$work"/long-*.log)
    found="nothing"
    if [ "$crashes" -gt 0 ]; then
        found="$crashes input(s) in $work/artifacts"
        status=1
    elif [ "$unfinished" -gt 0 ]; then
        found="$unfinished process(es) did not finish: see $work/long-*.log"
        status=1
    fi
    printf '%-24s %12s %10s  %s\n' "$name" "${runs:-?}" "${seconds:-?}" "$found"
done
exit $status
