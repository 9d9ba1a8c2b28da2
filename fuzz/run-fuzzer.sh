#!/usr/bin/env bash
# run-fuzzer.sh <fuzzer> <seconds> <work dir> <seed corpus>: one bounded run of a
# libFuzzer target. New inputs collect in <work dir>/corpus, a failing input in
# <work dir>/crash-* (or leak-*, timeout-*), the whole output in <work dir>/log.
# Prints the failure report if there is one, and the run's final statistics.
set -uo pipefail
fuzzer=$1 seconds=$2 work=$3 seeds=$4
mkdir -p "$work/corpus"
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED|RELOAD)' "$work/log" | tail -n 80
else
  grep -E '^(stat::|Done|INFO: Loaded|INFO: seed corpus)' "$work/log"
fi
exit $status
