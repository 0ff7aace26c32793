#!/usr/bin/env bash
# Formats the tracked C++ files with the project's .clang-format.
#   scripts/format.sh            rewrite every file that differs
#   scripts/format.sh --check    list the files that differ, change nothing; exit 1 when there are any
#   scripts/format.sh FILE...    only these files (either mode)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,5s/^# \{0,1\}//p' "$0"; }

check=0
files=()
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "format.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
    *) files+=("$arg") ;;
  esac
done

if ! command -v clang-format >/dev/null; then
  source scripts/apt_install.sh
  apt_install clang-format
fi

if ((${#files[@]} == 0)); then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp' '*.inc')
fi
((${#files[@]})) || exit 0

if ((check)); then
  differ=()
  for f in "${files[@]}"; do
    clang-format --style=file "$f" | cmp -s - "$f" || differ+=("$f")
  done
  ((${#differ[@]} == 0)) && exit 0
  printf '%s\n' "${differ[@]}"
  echo "format.sh: ${#differ[@]} file(s) differ from .clang-format" >&2
  exit 1
fi

printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" clang-format --style=file -i
