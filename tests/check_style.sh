#!/usr/bin/env bash
# Checks the habits of the sources: every C and C++ file of src/, include/,
# tests/, bench/, fuzz/ and the bindings' python/src/ and js/src/ is
# formatted as .clang-format says, and every file the build compiles is
# clean by .clang-tidy (a warning fails; the bindings' files are compiled by
# their own builds, not this one, so clang-format alone checks them). The
# second takes about 30 s for the 43 files on 15 processors (40 s on 8, and
# more on a busy machine), little enough to check them all rather than only
# those a change touches, which would miss a header's change seen through
# the files that include it. It says what it is doing as it goes: a line
# as each check begins, and every 15 s how many files clang-tidy has done.
#
#   tests/check_style.sh [BUILD_DIR]  check; BUILD_DIR (default: build) is a
#                                     configured build with its
#                                     compile_commands.json
#   tests/check_style.sh --fix        format every file in place
#                                     (clang-format -i); clang-tidy's
#                                     findings are left to be fixed by hand
#
# Exits 1 when a file is not formatted or clang-tidy finds something, and
# lists what; 2 when a tool or the build's compile_commands.json is missing.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

fix=0
build=build
case ${1:-} in
  --fix) fix=1 ;;
  -h | --help)
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
    exit 0
    ;;
  "") ;;
  *) build=$1 ;;
esac

for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || {
    echo "$0: $tool is not installed (apt-get install $tool)" >&2
    exit 2
  }
done

# The files: those git tracks, or in a tree that is not a git checkout,
# those found. parse_tables.inc is written by make_parse_tables, not by hand.
dirs=(src include tests bench fuzz python/src js/src)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${dirs[@]/%//*.c}" "${dirs[@]/%//*.cc}" "${dirs[@]/%//*.h}")
else
  mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.h' \) | sort)
fi

if ((fix)); then
  clang-format -i "${files[@]}"
  echo "formatted ${#files[@]} files"
  exit 0
fi

status=0
echo "clang-format: checking ${#files[@]} files"
drifted=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || drifted+=("$f")
done
if ((${#drifted[@]})); then
  status=1
  echo "not formatted as .clang-format says (tests/check_style.sh --fix formats them):"
  printf '  %s\n' "${drifted[@]}"
else
  echo "clang-format: ${#files[@]} files formatted"
fi

# clang-tidy on each file the build compiles (the fuzzers' own files are
# compiled only by a clang build of them), several at once, each one's
# findings kept apart and printed whole.
database=$build/compile_commands.json
if [[ ! -f $database ]]; then
  echo "$0: no $database: configure the build first (cmake -S . -B $build)" >&2
  exit 2
fi
mapfile -t units < <(python3 -c '
import json, os, sys
top = os.path.realpath(sys.argv[2])
names = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(sys.argv[1]))})
for n in names:
    if n.startswith(top + "/"): print(os.path.relpath(n, top))
' "$database" "$top")
if ((${#units[@]} == 0)); then
  echo "$0: $database lists no file of this tree" >&2
  exit 2
fi
logs=$(mktemp -d "${TMPDIR:-/tmp}/zelk-tidy.XXXXXX")
ticker=
trap '[[ -n $ticker ]] && kill "$ticker" 2>/dev/null; rm -rf "$logs"' EXIT
export build logs
echo "clang-tidy: checking ${#units[@]} files, $(nproc) at once"
(
  start=$SECONDS
  while sleep 15 >/dev/null 2>&1; do
    done_files=("$logs"/*.done)
    [[ -e ${done_files[0]} ]] || done_files=()
    echo "clang-tidy: ${#done_files[@]} of ${#units[@]} files done, $((SECONDS - start)) s"
  done
) &
ticker=$!
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -I{} bash -c '
  log=$logs/$(echo "{}" | tr / _)
  clang-tidy -p "$build" --quiet --warnings-as-errors="*" "{}" >"$log" 2>&1 || mv "$log" "$log.failed"
  touch "$log.done"'
kill "$ticker" 2>/dev/null
wait "$ticker" 2>/dev/null
ticker=
failed=("$logs"/*.failed)
if [[ -e ${failed[0]} ]]; then
  status=1
  echo "clang-tidy finds something in ${#failed[@]} of ${#units[@]} files:"
  for log in "${failed[@]}"; do grep -v -E '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' "$log"; done
else
  echo "clang-tidy: ${#units[@]} files clean"
fi
exit $status
