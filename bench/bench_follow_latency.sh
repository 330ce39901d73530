#!/usr/bin/env bash
# How long the followed word and the line lag the speaker: a script read by
# espeak-ng sentence by sentence is followed by vellicue-follow --line, and
# for each word after the first sentence the lag is the time the tool first
# reports it (or a later word), or the line first brings it to the reading
# point, less the time the word ends. A word's end is estimated by
# spreading its sentence's words over the sentence's sound by their letters,
# so single lags are rough; the median is the figure.
#
#   bench/bench_follow_latency.sh [BUILD_DIR]      (default: build next to bench/)
#
# RATE words a minute (default 160). The tool decodes the sound faster than
# it plays, stamping each result with the sound's time it reached, so the
# figure is the recogniser's and the matcher's lag, not the machine's speed
# (recognition takes about 0.05 s of CPU a second of speech).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rate=${RATE:-160}
follow=$build/vellicue-follow
[[ -x $follow ]] || { echo "bench_follow_latency: $follow is not built" >&2; exit 2; }
for tool in espeak-ng sox soxi; do
  command -v $tool >/dev/null || { echo "bench_follow_latency: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sentences=(
  "Good evening and welcome to the program."
  "Tonight we look at how a teleprompter keeps a speaker's eyes on the lens."
  "The words roll by at an even pace, line after line, while the camera records every moment."
  "A good script is short and clear, and each sentence carries one idea."
  "The speaker reads it as if talking to a friend across the table."
  "When the speaker pauses the text waits, and when the speaker hurries the text keeps up."
  "Most viewers never notice the glass in front of the lens, only the calm face behind it."
  "Thank you for watching, and good night."
)

printf '%s\n' "${sentences[@]}" > "$work/script.txt"
: > "$work/ends.txt" # script word index, estimated end in seconds
pieces=()
at=0
word=0
for i in "${!sentences[@]}"; do
  piece=$work/sentence-$i.wav
  espeak-ng -v en-us -w "$piece" -s "$rate" "${sentences[$i]}"
  length=$(soxi -D "$piece")
  # Each word ends where its letters (and the space after it) end in the sentence.
  echo "${sentences[$i]}" | awk -v start="$at" -v length_s="$length" -v first="$word" '
    { total = length($0); done = 0
      for (w = 1; w <= NF; ++w) { done += length($w) + (w < NF ? 1 : 0); printf "%d %.3f\n", first + w - 1, start + length_s * done / total } }' \
    >> "$work/ends.txt"
  word=$((word + $(echo "${sentences[$i]}" | wc -w)))
  at=$(awk -v a="$at" -v l="$length" 'BEGIN { printf "%.3f", a + l }')
  pieces+=("$piece")
done
sox "${pieces[@]}" "$work/reading.wav"
first_words=$(echo "${sentences[0]}" | wc -w)

"$follow" --line "$work/script.txt" "$work/reading.wav" 2>/dev/null > "$work/followed.txt"

echo "bench_follow_latency: ${#sentences[@]} sentences, $word words at $rate words a minute, ${at} s of speech; load average $(cut -d' ' -f1-3 /proc/loadavg)"
# COLUMN 2 is the word the tool reports, 4 where the line's reading point
# stands (a word and the part of it past the point): the line has reached a
# word once the point is within a tenth of a word of the word's start.
lags() {
  awk -v skip="$first_words" -v column="$1" -v what="$2" '
    FNR == NR { end[$1] = $2; next }                  # ends.txt
    { time[++lines] = $1; reached[lines] = $column }   # followed.txt
    END {
      n = 0; missed = 0
      for (w = skip; w in end; ++w) {
        found = 0
        for (l = 1; l <= lines; ++l) {
          if (time[l] >= end[w] - 1.0 && reached[l] >= w - 0.1) { lag[++n] = time[l] - end[w]; found = 1; break }
        }
        if (!found) ++missed
      }
      if (n == 0) { print "no word was reached"; exit 1 }
      # insertion sort: a few hundred values at most
      for (i = 2; i <= n; ++i) { v = lag[i]; j = i - 1; while (j > 0 && lag[j] > v) { lag[j + 1] = lag[j]; --j } lag[j + 1] = v }
      printf "lag from the end of a word to %s, over %d words (%d never reached):\n", what, n, missed
      printf "  median %.2f s, 90th percentile %.2f s, worst %.2f s (goal: median <= 0.8 s)\n", lag[int((n + 1) / 2)], lag[int(n * 0.9 + 0.5)], lag[n]
    }' "$work/ends.txt" "$work/followed.txt"
}
lags 2 "the tool reporting it"
lags 4 "the line bringing it to the reading point"
