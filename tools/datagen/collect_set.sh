#!/usr/bin/env bash
# Collects a self-play set's shards (tools/datagen/datagen_set.sh) into one data file,
# in seed order, optionally holding the last records out for validation.
#
#   tools/datagen/collect_set.sh SET_DIR OUT.bin                every shard
#   tools/datagen/collect_set.sh SET_DIR OUT.bin HELD.bin N     the last N records to
#       HELD.bin and the N before them to neither file: positions of one game
#       are alike, and the gap keeps the game cut in two out of both parts
#
# Every shard of the set's seeds must be complete; SEEDS=FIRST-LAST (within
# the set's) collects only those, to train on the finished part of a set
# still being played. Only whole records are taken from a shard, so a torn
# record at a shard's end cannot shift every record after it. Outputs of a
# whole set already of the right size are left alone.
set -euo pipefail
[ $# -eq 2 ] || [ $# -eq 4 ] || { sed -n '/^#   tools/,/^#       are/p' "$0" | sed 's/^# *//' >&2; exit 2; }
set_dir=$1 out=$2 held=${3:-} held_records=${4:-0}
record_bytes=32
if [ -n "$held" ] && ! [[ $held_records =~ ^[1-9][0-9]{0,11}$ ]]; then
  echo "$held_records: the records to hold out must be a count of at least one" >&2
  exit 2
fi

conf="$set_dir/set.conf"
[ -f "$conf" ] || { echo "$conf is missing: not a set" >&2; exit 1; }
seeds=$(sed -n 's/^seeds=//p' "$conf")
positions=$(sed -n 's/^positions=//p' "$conf")
first=${seeds%-*} last=${seeds#*-}
if [ -n "${SEEDS:-}" ]; then
  part_first=${SEEDS%-*} part_last=${SEEDS#*-}
  if ! [[ $SEEDS =~ ^[0-9]{1,9}-[0-9]{1,9}$ ]] ||
     (( 10#$part_first < first || 10#$part_first > 10#$part_last || 10#$part_last > last )); then
    echo "SEEDS=$SEEDS: FIRST-LAST within the set's seeds $first-$last, LAST not below FIRST" >&2
    exit 2
  fi
  first=$(( 10#$part_first )) last=$(( 10#$part_last ))
fi

shards=() sizes=() total=0
for seed in $(seq "$first" "$last"); do
  f="$set_dir/shard-$seed.bin"
  bytes=0
  [ -f "$f" ] && bytes=$(stat -L -c %s "$f")
  records=$(( bytes / record_bytes ))
  if [ "$records" -lt "$positions" ]; then
    echo "$f holds $records of $positions positions: run tools/datagen/datagen_set.sh $set_dir first" >&2
    exit 1
  fi
  (( bytes % record_bytes == 0 )) || echo "$f ends in a partial record: left out" >&2
  shards+=("$f") sizes+=($(( records * record_bytes ))) total=$(( total + records ))
done

# An output written over a shard would lose the set.
same_file() { [ "$(realpath -m "$1")" = "$(realpath -m "$2")" ]; }
for o in "$out" ${held:+"$held"}; do
  for f in "${shards[@]}"; do
    same_file "$o" "$f" && { echo "$o is a shard of the set: collect into another file" >&2; exit 2; }
  done
done
if [ -n "$held" ] && same_file "$out" "$held"; then
  echo "$out cannot take both the records and the held-out ones" >&2
  exit 2
fi

train_records=$total
if [ -n "$held" ]; then
  train_records=$(( total - 2 * held_records ))
  [ "$train_records" -gt 0 ] || { echo "$total records are too few to hold out $held_records" >&2; exit 1; }
fi
# A part of the set is written every time: another part of as many shards
# has the same size.
if [ -z "${SEEDS:-}" ] && [ -f "$out" ] && [ "$(stat -L -c %s "$out")" -eq $(( train_records * record_bytes )) ] &&
   { [ -z "$held" ] || { [ -f "$held" ] && [ "$(stat -L -c %s "$held")" -eq $(( held_records * record_bytes )) ]; }; }; then
  echo "$out already holds the set's $train_records records"
  exit 0
fi

tmp="$out.tmp"
: > "$tmp"
for i in "${!shards[@]}"; do
  head -c "${sizes[$i]}" "${shards[$i]}" >> "$tmp"
done
if [ -n "$held" ]; then
  tail -c $(( held_records * record_bytes )) "$tmp" > "$held.tmp"
  truncate -s $(( train_records * record_bytes )) "$tmp"
  mv "$held.tmp" "$held"
fi
mv "$tmp" "$out"
echo "$out: $train_records records from ${#shards[@]} shard$([ ${#shards[@]} -eq 1 ] || echo s)${held:+; $held: the last $held_records}"
