#!/usr/bin/env bash
# The rooms of src/ in order, lowest first: a file may include headers of
# its own room and of the rooms before it, never of a room after it. The
# public header zelk/zelk.h is below every room but io and scanner, which
# know nothing of the C interface.
#
# usage: tests/check_rooms.sh SOURCE_DIR
# Prints each include that goes up, as FILE:LINE: ROOM includes HEADER, and
# exits 1 if there is one.
set -euo pipefail
src="$1/src"
rooms=(io scanner format parser engine driver)
declare -A rank
for i in "${!rooms[@]}"; do rank[${rooms[$i]}]=$i; done
rank[zelk]=${rank[format]}  # include/zelk/: usable from format up

status=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  if [[ -z ${rank[$room]+set} ]]; then
    echo "src/$room: a room this check does not know; add it to the order" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line header; do
    target=${header%%/*}
    [[ $header == */* ]] || continue  # a system or same-folder header
    if [[ -z ${rank[$target]+set} ]]; then continue; fi
    if ((rank[$target] > rank[$room])); then
      echo "${file#"$1"/}:$line: $room includes $header" >&2
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cc' --include='*.inc' \
             -o '^#include "[^"]*"' "$dir" | sed 's/#include "\(.*\)"$/\1/')
done
exit $status
