#!/usr/bin/env bash
# What a crash costs a recording: vellicue-capture records the test picture
# and tone (1920x1080 at most, as RECORD does) and is killed with SIGKILL at
# moments spread evenly over one second of the take; for each kill the time
# recorded until the kill, what the movie left behind holds, and the loss.
#
#   bench/bench_crash_loss.sh [BUILD_DIR]      (default: build next to bench/)
#
# KILLS kills (default 20) from FIRST seconds (default 3) on, 1/KILLS s
# apart. The recorded time counts from the tool's "recording" line, so the
# start of the pipeline is counted as lost: the figures are an upper bound.
# Not part of ./test: it takes about 5 s a kill.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
kills=${KILLS:-20}
first=${FIRST:-3}
capture=$build/vellicue-capture
[[ -x $capture ]] || { echo "bench_crash_loss: $capture is not built" >&2; exit 2; }
command -v gst-discoverer-1.0 >/dev/null || { echo "bench_crash_loss: gst-discoverer-1.0 is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds_of() { # the movie's duration in seconds, or "none"
  gst-discoverer-1.0 "$1" 2>/dev/null | awk '/Duration:/ { split($2, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3]; found = 1; exit }
                                            END { if (!found) print "none" }'
}

echo "bench_crash_loss: $kills kills from ${first} s on; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%8s %10s %8s %8s\n' "kill at" "recorded" "kept" "lost"
losses=()
for ((i = 0; i < kills; i++)); do
  wait_s=$(awk -v f="$first" -v i="$i" -v n="$kills" 'BEGIN { printf "%.3f", f + i / n }')
  movie=$work/killed-$i.mov
  coproc recorder { exec "$capture" --record 60 "$movie" --test-sources 2>/dev/null; }
  pid=$recorder_PID
  read -r _ <&"${recorder[0]}" # "recording FILE"
  start=$(date +%s.%N)
  sleep "$wait_s"
  kill -KILL "$pid"
  end=$(date +%s.%N)
  wait "$pid" 2>/dev/null || true
  recorded=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  kept=$(seconds_of "$movie")
  if [[ $kept == none ]]; then
    lost=$recorded
  else
    lost=$(awk -v r="$recorded" -v k="$kept" 'BEGIN { printf "%.3f", r - k }')
  fi
  losses+=("$lost")
  printf '%8s %10s %8s %8s\n' "$wait_s" "$recorded" "$kept" "$lost"
done
printf '%s\n' "${losses[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "lost: min %.3f s, median %.3f s, 90th %.3f s, max %.3f s over %d kills\n",
         v[1], v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.5)], v[NR], NR }'
