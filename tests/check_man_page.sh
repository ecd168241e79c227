#!/usr/bin/env bash
# The manual page renders without a warning, both through groff and through
# man at 80 columns, and names its program and the version.
#
# usage: check_man_page.sh PAGE VERSION
set -euo pipefail
export LC_ALL=C.UTF-8
page=$1 version=$2
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || { echo "groff:"; echo "$warnings"; exit 1; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || { echo "man:"; echo "$warnings"; exit 1; }
# The title is the program's name, from the page's file name, in capitals.
title=$(basename "$page" .1 | tr a-z A-Z)
grep -q "^\\.TH $title 1 .* \"zelk $version\"" "$page" ||
  { echo "the .TH line does not name $title and zelk $version:"; grep '^\.TH' "$page"; exit 1; }
