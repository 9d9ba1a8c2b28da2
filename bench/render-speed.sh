#!/usr/bin/env bash
# How many times faster than real time orvanta3-render maximizes a one-minute
# stereo 44.1 kHz 24-bit WAV, alone and as a batch of eight with -j 2, and
# where the CPU time goes (decoding, processing, analysis, encoding); then
# what the loudness and true-peak targets cost (passes and time).
# Usage: bash bench/render-speed.sh [build dir, default build/native]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/native}/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/orvanta3-democlip" "$work/minute.wav" 60
for i in 1 2 3 4 5 6 7 8; do cp "$work/minute.wav" "$work/m$i.wav"; done
settings=(--makeup 6 --ceiling -0.3 --timings)

# Sums the CPU times of the timing lines of the text reports on stdin.
shares() {
    awk '/timings/ {
        for (i = 1; i <= NF; i++) {
            v = $(i + 1); sub(",", "", v); sub(";", "", v)
            if ($i == "decode") d += v; if ($i == "process") p += v
            if ($i == "analysis") a += v; if ($i == "encode") e += v
        }
    }
    END {
        t = d + p + a + e
        printf "CPU ms: decode %.0f (%.0f%%), process %.0f (%.0f%%), analysis %.0f (%.0f%%), encode %.0f (%.0f%%)\n",
               d, 100 * d / t, p, 100 * p / t, a, 100 * a / t, e, 100 * e / t
    }'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3 4 5; do
    start=$(date +%s.%N)
    report=$("$bin/orvanta3-render" "$work/minute.wav" -o "$work/out.wav" --force "${settings[@]}")
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "single file: %.3f s, %.0fx real time; ", e - s, 60 / (e - s) }'
    shares <<<"$report"
done
for run in 1 2 3; do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    report=$("$bin/orvanta3-render" "$work"/m?.wav -d "$work/out" -j 2 "${settings[@]}")
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "8 files, -j 2: %.3f s, %.0fx real time; ", e - s, 480 / (e - s) }'
    shares <<<"$report"
done
for run in 1 2 3; do
    start=$(date +%s.%N)
    report=$("$bin/orvanta3-render" "$work/minute.wav" -o "$work/out.wav" --force --target-lufs -14 --true-peak -1)
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "--target-lufs -14 --true-peak -1: %.3f s, %.0fx real time; ", e - s, 60 / (e - s) }'
    grep -o '[0-9]* passes ([^)]*)' <<<"$report"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
