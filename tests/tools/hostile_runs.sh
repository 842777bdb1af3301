#!/usr/bin/env bash
# Many hostile runs of the preview at once, sharing one TMPDIR with folders
# of the user's whose names begin as the preview's do. Afterwards: no
# process any run's module started still runs, no temporary state folder of
# a run is left, and every folder of the user's is as it was.
#   tests/tools/hostile_runs.sh BUILD_DIR [RUNS]     (default 40 runs)
# Each run loads tests/tools/modules/hostile_module.cpp in one of its modes
# that start processes or harm the report (zombie, setsid, hopper, holder,
# nonblock, forge), in turn, and writes the pids of what it started.
set -euo pipefail
build=$(cd "${1:?usage: hostile_runs.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-40}
preview="$build/bin/vardsnow-preview"
module="$build/test-modules/libtest_hostile_module.so"
work=$(mktemp -d /tmp/vardsnow-hostile-XXXXXX)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR/vardsnow-preview-notes" "$TMPDIR/vardsnow-preview-keep" "$TMPDIR/vardsnow-preview-123-abcdef"
echo mine > "$TMPDIR/vardsnow-preview-notes/todo.txt"
echo mine > "$TMPDIR/vardsnow-preview-keep/zorv-settings.ini"
echo mine > "$TMPDIR/vardsnow-preview-123-abcdef/x"
modes=(zombie setsid hopper holder nonblock forge)

start=$(date +%s.%N)
pids=()
for k in $(seq 1 "$runs"); do
  mode=${modes[$(( (k - 1) % ${#modes[@]} ))]}
  mkdir -p "$work/run$k"
  (
    cd "$work/run$k"
    s=$(date +%s.%N)
    set +e
    TEST_HOSTILE=$mode TEST_PID="$work/run$k/pids" \
      "$preview" --frames 20 --size 64x36 --png p.png --module "$module" 2> err.txt | tail -n 1 > out.txt
    status=${PIPESTATUS[0]}
    set -e
    e=$(date +%s.%N)
    echo "$mode $status $(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", b - a }')" > result.txt
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
end=$(date +%s.%N)

alive=0
started=0
for k in $(seq 1 "$runs"); do
  [ -f "$work/run$k/pids" ] || continue
  while read -r pid; do
    started=$((started + 1))
    if kill -0 "$pid" 2> /dev/null; then alive=$((alive + 1)); echo "still running: $pid (run $k)"; fi
  done < "$work/run$k/pids"
done
left=$(find "$TMPDIR" -maxdepth 1 -name 'vardsnow-preview.scratch-*' | wc -l)
intact=yes
[ "$(cat "$TMPDIR/vardsnow-preview-notes/todo.txt" 2> /dev/null)" = mine ] || intact=no
[ "$(cat "$TMPDIR/vardsnow-preview-keep/zorv-settings.ini" 2> /dev/null)" = mine ] || intact=no
[ "$(cat "$TMPDIR/vardsnow-preview-123-abcdef/x" 2> /dev/null)" = mine ] || intact=no
echo "runs:               $runs at once, $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s in all"
echo "exit statuses:      $(cat "$work"/run*/result.txt | awk '{print $1 "=" $2}' | sort | uniq -c | awk '{printf "%s x%s  ", $2, $1}')"
echo "longest run:        $(cat "$work"/run*/result.txt | awk '{print $3}' | sort -n | tail -1) s"
echo "processes started:  $started (pids the modules wrote); still running: $alive"
echo "state folders left: $left"
echo "user's folders:     intact=$intact"
# Each run's verdict is its game process's own: 0, and 3 for the forged
# report (its picture does not decode).
wrong=$(cat "$work"/run*/result.txt | awk '($1 == "forge" && $2 != 3) || ($1 != "forge" && $2 != 0)' | wc -l)
echo "wrong verdicts:     $wrong"
[ "$alive" -eq 0 ] && [ "$left" -eq 0 ] && [ "$intact" = yes ] && [ "$wrong" -eq 0 ]
