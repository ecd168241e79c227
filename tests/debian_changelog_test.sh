#!/usr/bin/env bash
# cmake/debian_changelog.cmake on NEWS files made for it: every version an
# entry, its items as the list's items and paragraphs; a dated version at
# its date, the newest undated one at SOURCE_DATE_EPOCH; and the NEWS files
# it refuses, each with its reason.
#
# usage: debian_changelog_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work"

# changelog NEWS_TEXT VERSION: the changelog written from NEWS_TEXT, or the
# error, on standard output.
changelog() {
  printf '%s' "$1" >"$work/NEWS.md"
  rm -f "$work/changelog"
  SOURCE_DATE_EPOCH=1000000000 cmake -DNEWS="$work/NEWS.md" -DVERSION="$2" -DPACKAGE=zelk '-DMAINTAINER=A B <a@b.example>' \
    -DSOURCE_DIR="$work" -DOUTPUT="$work/changelog" -DEPOCH_OUTPUT="$work/epoch" \
    -P "$src/cmake/debian_changelog.cmake" >"$work/log" 2>&1 && cat "$work/changelog" ||
    tr -s ' \n' ' ' <"$work/log"
}

got=$(changelog '# News

About the file; not a version.

## 2.3.0

- One; with [brackets]
  and a second line.
- Two.

## 2.2.0 (2024-02-29)

A paragraph, taken as an item.
' 2.3.0)
want='zelk (2.3.0) unstable; urgency=medium

  * One; with [brackets]
    and a second line.
  * Two.

 -- A B <a@b.example>  Sun, 09 Sep 2001 01:46:40 +0000

zelk (2.2.0) unstable; urgency=medium

  * A paragraph, taken as an item.

 -- A B <a@b.example>  Thu, 29 Feb 2024 00:00:00 +0000'
[[ $got == "$want" ]] || { echo "changelog:"; echo "$got"; echo "not:"; echo "$want"; exit 1; }
[[ $(cat "$work/epoch") == 1000000000 ]] || { echo "epoch: $(cat "$work/epoch")"; exit 1; }
dpkg-parsechangelog -l "$work/changelog" --all >/dev/null

fail=0
while IFS='|' read -r news version error; do
  got=$(changelog "$(printf "$news")" "$version")
  [[ $got == *"$error"* ]] || { echo "NEWS $news: $got (not: $error)"; fail=1; }
done <<'CASES'
## 2.3.0\n\n- a\n\n## 2.2.0\n\n- b\n|2.3.0|version 2.2.0 is older than another but has no date
## 2.2.0\n\n- a\n|2.3.0|the newest version is '2.2.0', not 2.3.0
## 2.2.0\n\n## 2.1.0 (2020-01-01)\n\n- a\n|2.2.0|version 2.2.0 has no news
## Unreleased\n\n- a\n|2.2.0|not a version heading: ## Unreleased
CASES
exit $fail
