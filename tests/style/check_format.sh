#!/usr/bin/env bash
# Fails when a C++ file of the project is not laid out as .clang-format says, naming each file and
# line (clang-format 14, the version Debian 12 ships and scripts/bootstrap.sh installs). To lay
# them out: git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "check_format: clang-format is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
else
  mapfile -t files < <(find src relay_client tools tests fuzz bench \( -name '*.cpp' -o -name '*.hpp' \) | sort)
fi
clang-format --dry-run --Werror "${files[@]}"
echo "check_format: ${#files[@]} files laid out as .clang-format says"
