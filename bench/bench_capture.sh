#!/usr/bin/env bash
# What recording costs: CPU time of the capture engine against a plain
# GStreamer pipeline doing the same encode.
#
#   bench/bench_capture.sh [BUILD_DIR]     (default: build next to bench/)
#
# For 1280x720 and then 1920x1080, each at 30 frames a second:
#   engine    build/vellicue-capture --record $DURATION FILE --test-sources --size WxH
#             (test picture and tone through the session, the preview branch
#             made 416 wide as for the VCR window at its default size, and
#             the recording pipeline)
#   baseline  gst-launch-1.0 videotestsrc ! x264enc ! qtmux, audiotestsrc !
#             avenc_aac ! qtmux, with the engine's encoder settings and no
#             preview. Like the engine it feeds x264enc I420 and asks for the
#             High profile: left to negotiate, videotestsrc and x264enc settle
#             on 10-bit 4:4:4, a far costlier encode.
# and prints the CPU seconds (user + system of the process and its
# children) per recorded second of movie for both, their ratio, and the
# dropped frames and end-of-take audio/video offset from the engine's
# "finished" line, for REPEATS passes (default 3) and their median ratio.
# Both run in real time (live sources), so a pass takes about 2 x DURATION
# per size; DURATION defaults to 60 seconds.
#
# Then a camera whose picture is as hard to encode as a picture gets (the
# test picture "snow", noise) at 1920x1080: the engine alone, for the share
# of frames dropped, the peak memory (GNU time's maximum resident set) and
# the encoder it chose for that picture.
#
# Not part of ./test: it takes minutes and its figures depend on the machine
# and on what else runs on it.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
duration=${DURATION:-60}
repeats=${REPEATS:-3}
capture=$build/vellicue-capture
[[ -x $capture ]] || { echo "bench_capture: $capture is not built" >&2; exit 2; }
for tool in gst-launch-1.0 gst-discoverer-1.0 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_capture: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system, children included) of a command, into $cpu;
# its output goes to $work/out.
cpu=0
measure() {
  local TIMEFORMAT='%U %S' times
  times=$( { time "$@" >"$work/out" 2>&1; } 2>&1 ) || { cat "$work/out" >&2; return 1; }
  cpu=$(awk '{ printf "%.2f", $1 + $2 }' <<<"$times")
}

# The movie's length in seconds, as GstDiscoverer sees it.
movie_seconds() {
  gst-discoverer-1.0 "$1" | awk '/Duration:/ { split($2, t, ":"); printf "%.3f", t[1] * 3600 + t[2] * 60 + t[3]; exit }'
}

# One engine take and one baseline take of a size; prints their figures and
# appends their ratio to $ratios.
ratios=()
run_pair() {
  local width=$1 height=$2 bitrate=$3
  local engine_file=$work/engine-${height}p.mov baseline_file=$work/baseline-${height}p.mov

  rm -f "$engine_file" "$baseline_file" # the engine writes over no take
  measure "$capture" --record "$duration" "$engine_file" --test-sources --size "${width}x${height}"
  local engine_cpu=$cpu finished
  finished=$(grep '^finished ' "$work/out" || true)
  [[ -n $finished ]] || { echo "bench_capture: no finished line from the engine" >&2; cat "$work/out" >&2; exit 1; }

  # 48 kHz stereo in 1024-sample buffers, as the session delivers sound.
  local frames=$((duration * 30)) audio_buffers=$(((duration * 48000 + 1023) / 1024))
  measure gst-launch-1.0 -q \
    videotestsrc is-live=true pattern=ball num-buffers=$frames \
    ! video/x-raw,width=$width,height=$height,framerate=30/1 ! videoconvert ! video/x-raw,format=I420 \
    ! x264enc speed-preset=veryfast key-int-max=60 rc-lookahead=5 sync-lookahead=0 bitrate=$bitrate ! video/x-h264,profile=high ! h264parse \
    ! qtmux name=m ! filesink location="$baseline_file" \
    audiotestsrc is-live=true num-buffers=$audio_buffers samplesperbuffer=1024 freq=440 volume=0.3 \
    ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! avenc_aac bitrate=128000 ! aacparse ! m.
  local baseline_cpu=$cpu

  local engine_seconds baseline_seconds
  engine_seconds=$(movie_seconds "$engine_file")
  baseline_seconds=$(movie_seconds "$baseline_file")
  local dropped offset
  dropped=$(sed -n 's/.*dropped \([0-9]*\).*/\1/p' <<<"$finished")
  offset=$(sed -n 's/.*end offset \(-\?[0-9.]*\) ms.*/\1/p' <<<"$finished")

  local ratio
  ratio=$(awk -v ec="$engine_cpu" -v es="$engine_seconds" -v bc="$baseline_cpu" -v bs="$baseline_seconds" \
    'BEGIN { printf "%.3f", (ec / es) / (bc / bs) }')
  ratios+=("$ratio")
  awk -v ec="$engine_cpu" -v es="$engine_seconds" -v bc="$baseline_cpu" -v bs="$baseline_seconds" \
      -v ratio="$ratio" -v dropped="$dropped" -v offset="$offset" -v line="$finished" 'BEGIN {
    printf "  engine    %7.2f CPU s for %6.2f s of movie: %.3f CPU s per second\n", ec, es, ec / es
    printf "  baseline  %7.2f CPU s for %6.2f s of movie: %.3f CPU s per second\n", bc, bs, bc / bs
    printf "  ratio     %.2f; dropped frames %s, end offset %s ms (audio end minus video end)\n", ratio, dropped, offset
    printf "  engine: %s\n", line
  }'
}

# $repeats pairs of a size, taken one after the other so that the machine's
# changing load falls on both sides alike; the median ratio is the figure.
run_size() {
  local width=$1 height=$2 bitrate=$3
  echo "${width}x${height} at 30 fps, ${bitrate} kbit/s"
  ratios=()
  for ((pass = 1; pass <= repeats; ++pass)); do
    echo " pass $pass"
    run_pair "$width" "$height" "$bitrate"
  done
  printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "  median ratio %.2f of %d passes (the engine also makes a 416-wide preview)\n\n", m, NR
  }'
}

echo "bench_capture: ${duration} s per take, $repeats passes; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo
run_size 1280 720 6000
run_size 1920 1080 10000

# The noise picture: what share of the frames is dropped, and the peak memory.
echo "1920x1080 at 30 fps, noise picture (engine only)"
for ((pass = 1; pass <= repeats; ++pass)); do
  rm -f "$work/noise.mov"
  /usr/bin/time -f 'peak %M' -o "$work/time" \
    "$capture" --record "$duration" "$work/noise.mov" --test-picture snow --size 1920x1080 >"$work/out" 2>&1 \
    || { cat "$work/out" >&2; exit 1; }
  finished=$(grep '^finished ' "$work/out" || true)
  [[ -n $finished ]] || { echo "bench_capture: no finished line from the engine" >&2; cat "$work/out" >&2; exit 1; }
  awk -v line="$finished" -v pass="$pass" -v peak="$(awk '/^peak/ { print $2 }' "$work/time")" 'BEGIN {
    match(line, /frames [0-9]+/); frames = substr(line, RSTART + 7, RLENGTH - 7)
    match(line, /dropped [0-9]+/); dropped = substr(line, RSTART + 8, RLENGTH - 8)
    match(line, /encoder .*/); encoder = substr(line, RSTART + 8)
    printf "  pass %d  dropped %d of %d frames (%.2f %%), peak memory %.0f MB, encoder %s\n",
      pass, dropped, frames + dropped, 100 * dropped / (frames + dropped), peak / 1024, encoder
  }'
  grep -h 'use x264\|use va' "$work/out" | sed 's/^/    /' || true
done
