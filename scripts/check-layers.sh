#!/usr/bin/env bash
# Fails, naming each file and line, on an #include that runs from a layer's folder into a folder
# its row of the layers table does not list. The table is README.md's, under "For contributors":
# a row names its folders and the folders they may include, each in backquotes; a folder may
# always include from itself and its subfolders. An include is resolved as the compiler would:
# beside the including file, then from the source root, then from include/. One that resolves
# into no folder of this tree (the standard library, GoogleTest, CLI11) is not checked.
#
#   scripts/check-layers.sh [ROOT]      checks the tree at ROOT (default: this repository)
#   scripts/check-layers.sh --self-test checks a copy of this tree, then copies with bad
#                                        includes planted, each of which must fail
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

die() {
  echo "check-layers: $*" >&2
  exit 2
}

# "folder allowed-folder..." for every folder of the layers table, one a line.
layer_rows() {
  awk '
    /^\| *layer *\| *folders *\| *may include *\|/ { table = 1; next }
    table && !/^\|/ { exit }
    table && /^\|---/ { next }
    table {
      split($0, cell, "|")
      n = split(cell[3], own, "`"); folders = ""
      for (i = 2; i <= n; i += 2) folders = folders " " own[i]
      n = split(cell[4], may, "`"); allowed = ""
      for (i = 2; i <= n; i += 2) allowed = allowed " " may[i]
      m = split(folders, f, " ")
      for (i = 1; i <= m; i++) print f[i] allowed
    }' "$1" | sed 's#/##g'
}

# Sets `folded` to the path `1` with "." and ".." parts folded away; empty when it leaves the
# root. (Globals rather than output: a subshell for each include would make the check slow.)
fold() {
  local part parts=() out=()
  folded=""
  IFS=/ read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    case "$part" in
    "" | .) ;;
    ..)
      [ ${#out[@]} -gt 0 ] || return 0
      unset 'out[${#out[@]}-1]'
      ;;
    *) out+=("$part") ;;
    esac
  done
  local IFS=/
  folded="${out[*]}"
}

# Sets `resolved` to the file of the tree that `#include <name>` (quoted when `3` is ") in the
# file `2` means, or to nothing.
resolve() {
  local root=$1 from=$2 quote=$3 name=$4 candidate
  local candidates=("$name" "include/$name")
  [ "$quote" = '"' ] && candidates=("${from%/*}/$name" "${candidates[@]}")
  resolved=""
  for candidate in "${candidates[@]}"; do
    fold "$candidate"
    if [ -n "$folded" ] && [ -f "$root/$folded" ]; then
      resolved=$folded
      return
    fi
  done
}

check() {
  local root=$1
  [ -f "$root/README.md" ] || die "no README.md in $root"
  declare -A may=()
  local folder allowed
  while read -r folder allowed; do
    may[$folder]=" $folder $allowed "
  done < <(layer_rows "$root/README.md")
  [ ${#may[@]} -gt 0 ] || die "README.md has no table headed | layer | folders | may include |"

  local failures=0 file number text quote name target into
  for folder in "${!may[@]}"; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r file; do
      file=${file#"$root"/}
      while IFS=: read -r number text; do
        [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] ||
          continue
        quote=${BASH_REMATCH[1]}
        name=${BASH_REMATCH[2]}
        resolve "$root" "$file" "$quote" "$name"
        target=$resolved
        [ -n "$target" ] || continue
        into=${target%%/*}
        [ "$into" != "$target" ] || into="(the source root)"
        if [[ ${may[$folder]} != *" $into "* ]]; then
          echo "check-layers: $file:$number includes $target: $folder/ may not include $into/"
          failures=$((failures + 1))
        fi
      done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$root/$file" || true)
    done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' \
      -o -name '*.cpp' \))
  done
  if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures includes run against the layers table of README.md" >&2
    return 1
  fi
  echo "check-layers: every include of ${#may[@]} layer folders keeps to the layers table"
}

# Each case: a file, a line added to it, and whether the tree must then still pass.
self_test() {
  local cases=(
    'planner/fit.cpp|#include "tools/files.h"|fail'
    'planner/fit.cpp|#include "../tools/files.h"|fail'
    'script/op_line.cpp|#include "../config/parameter_table.h"|fail'
    'common/text.h|#include "../planner/fit.h"|fail'
    'include/TarvixScript.h|#include "../common/text.h"|fail'
    'filvora/filvora.cpp|  #  include "../common/text.h"|fail'
    'head/head.h|#include "inputs/numbers.h"|fail'
    'web/api.cpp|#include <tools/files.h>|fail'
    'inputs/keys.cpp|#include "tests/support/temp_folder.h"|fail'
    'tools/main.cpp|#include "head/head.h"|pass'
    'inputs/keys.cpp|#include <planner/fit.h>|pass'
    'planner/fit.cpp|#include <vector>|pass'
  )
  local status=0 entry file line expect outcome
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  # Every file of the work tree, committed or not, that git does not ignore.
  git -C "$here" ls-files -z --cached --others --exclude-standard |
    (cd "$here" && xargs -0 cp --parents -t "$copy" 2>/dev/null || true)
  if ! check "$copy" >/dev/null; then
    check "$copy" || true
    echo "check-layers: FAILED: the tree itself runs against the table"
    return 1
  fi
  for entry in "${cases[@]}"; do
    IFS='|' read -r file line expect <<<"$entry"
    [ -f "$copy/$file" ] || die "the self-test's file $file is gone"
    cp "$copy/$file" "$copy/$file.kept"
    printf '%s\n' "$line" >>"$copy/$file"
    if check "$copy" >/dev/null 2>&1; then outcome=pass; else outcome=fail; fi
    mv "$copy/$file.kept" "$copy/$file"
    if [ "$outcome" = "$expect" ]; then
      echo "check-layers: ok: $file with $line: $outcome"
    else
      echo "check-layers: FAILED: $file with $line should $expect, did $outcome"
      status=1
    fi
  done
  return $status
}

case "${1:-}" in
--self-test) self_test ;;
-*) die "usage: scripts/check-layers.sh [ROOT | --self-test]" ;;
*) check "${1:-$here}" ;;
esac
