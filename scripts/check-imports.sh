#!/usr/bin/env bash
# Checks that the settings library needs no stream call beyond the seven documented ones, so
# that it loads beside any build of the stream library. Lists the dyn_ names it imports:
#   - libTARVIXsettings.so.1 (nm -D): every strong import is one of the seven; a weak reference,
#     which the loader leaves null where the stream library lacks it, is allowed only for an
#     entry that internal/filvora_internal.h declares;
#   - TARVIXsettings_x64.dll (objdump -p), when a Windows build folder is given: every import
#     from Filvora_x64.dll is one of the seven.
# Only the settings library is checked: the tool and the tests may call what they like.
#
#   scripts/check-imports.sh LINUX_BUILD [WINDOWS_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/check-imports.sh LINUX_BUILD [WINDOWS_BUILD]" >&2
  exit 2
fi

die() {
  echo "check-imports: $*" >&2
  exit 1
}

# The seven calls of include/Filvora.h that the settings library may use (dyn_fopen_callbacks,
# the eighth declaration there, is for hosts).
documented=(dyn_fopen dyn_setvbuf dyn_ftell dyn_fseek dyn_fread dyn_fwrite dyn_fclose)
# The names that a header declares with FILVORA_API, one a line.
declared() {
  tr '\n' ' ' <"$1" | grep -oE 'FILVORA_API[^;{}]*\(' | grep -oE 'dyn_[A-Za-z0-9_]+ *\($' |
    tr -d ' (' | sort -u
}
public=$(declared include/Filvora.h)
internal=$(declared internal/filvora_internal.h)
for name in "${documented[@]}"; do
  grep -qx "$name" <<<"$public" || die "$name is not declared in include/Filvora.h"
done
[ -n "$internal" ] || die "no entry found in internal/filvora_internal.h"
is_documented() { printf '%s\n' "${documented[@]}" | grep -qx "$1"; }

status=0
fail() {
  echo "check-imports: FAILED: $*"
  status=1
}

so=$1/libTARVIXsettings.so.1
[ -f "$so" ] || die "$so not found"
echo "check-imports: $so"
# "U name" for a strong reference, "w name" for a weak one; without a symbol version.
imports=$(nm -D --undefined-only "$so" |
            awk '$NF ~ /^dyn_/ { sub(/@.*/, "", $NF); print $(NF-1), $NF }')
[ -n "$imports" ] || fail "$so imports no dyn_ name (is it linked against the stream library?)"
while read -r kind name; do
  [ -n "$name" ] || continue
  case $kind in
    U)
      echo "  needs     $name"
      is_documented "$name" ||
        fail "$so needs $name, which is none of the seven documented calls (${documented[*]})"
      ;;
    w | v)
      echo "  optional  $name"
      grep -qx "$name" <<<"$internal" ||
        fail "$so refers to $name, which internal/filvora_internal.h does not declare"
      ;;
    *) fail "$so imports $name as '$kind', neither a strong nor a weak reference" ;;
  esac
done <<<"$imports"

if [ $# -eq 2 ]; then
  dll=$2/bin/TARVIXsettings_x64.dll
  [ -f "$dll" ] || die "$dll not found"
  echo "check-imports: $dll"
  # objdump lists each DLL's imports after its "DLL Name:" line, one "hint name" line each.
  names=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '
    /DLL Name:/ { from = tolower($NF) == "filvora_x64.dll"; next }
    /^[ \t]*$/ { from = 0 }
    from && NF >= 3 && $1 ~ /^[0-9a-fA-F]+$/ { print $NF }')
  [ -n "$names" ] || fail "$dll imports nothing from Filvora_x64.dll"
  for name in $names; do
    echo "  needs     $name"
    is_documented "$name" ||
      fail "$dll imports $name from Filvora_x64.dll, which is none of the seven documented calls"
  done
fi

if [ "$status" -eq 0 ]; then
  echo "check-imports: the settings library needs only the documented stream calls"
fi
exit "$status"
