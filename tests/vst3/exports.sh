#!/usr/bin/env bash
# Each VST3 module exports its three entry points and nothing else, so that the JUCE copies and
# the project's classes in several modules of one host process never bind to one another.
# Usage: exports.sh MODULE.so...
set -u
expected="GetPluginFactory ModuleEntry ModuleExit"
status=0
for module in "$@"; do
    [ -f "$module" ] || { echo "FAIL: no module $module"; status=1; continue; }
    # Defined dynamic symbols, and unique (global across modules) ones wherever they come from.
    exported="$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')"
    unique="$(nm -D "$module" | awk '$2 == "u"' | wc -l)"
    if [ "$exported" != "$expected" ]; then
        echo "FAIL: $(basename "$module") exports: $exported"
        status=1
    elif [ "$unique" != 0 ]; then
        echo "FAIL: $(basename "$module") has $unique unique symbols"
        status=1
    else
        echo "ok: $(basename "$module") exports $exported"
    fi
done
exit $status
