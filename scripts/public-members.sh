#!/usr/bin/env bash
# Counts the public data members of classes, as the compiler sees them (clang-query over the
# build's compile_commands.json; Debian's clang-tools-14). A class whose fields others reach
# into shows here.
#   scripts/public-members.sh MainFrame CameraSource DelayRings VideoFileReader
#   scripts/public-members.sh --list MainFrame     also names each member
# The build folder is build/ (or $ORVIK_BUILD_DIR); scripts/build.sh must have configured it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORVIK_BUILD_DIR:-build}
list=false
if [ "${1:-}" = "--list" ]; then list=true; shift; fi
query=$(command -v clang-query || command -v clang-query-14 || echo /usr/lib/llvm-14/bin/clang-query)
[ -x "$query" ] || { echo "clang-query is missing: apt-get install clang-tools-14" >&2; exit 2; }
[ -f "$build_dir/compile_commands.json" ] || { echo "no $build_dir/compile_commands.json: run scripts/build.sh first" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: $0 [--list] Class..." >&2; exit 2; }
for class in "$@"; do
  # A source file that defines the class's members sees its whole declaration.
  source=$(grep -rlE "^[A-Za-z].*\b${class}::" --include='*.cpp' app mainwindow video library settings services uibase widgets platform | head -n 1 || true)
  if [ -z "$source" ]; then echo "$class: no source file defines its members" >&2; exit 2; fi
  matcher="fieldDecl(isPublic(), hasParent(cxxRecordDecl(hasName(\"::$class\"), isDefinition())))"
  out=$(printf 'set output diag\nmatch %s\n' "$matcher" | "$query" -p "$build_dir" -f /dev/stdin "$source" 2>/dev/null || true)
  count=$(grep -oE '^[0-9]+ match' <<<"$out" | grep -oE '^[0-9]+' || echo 0)
  echo "$class: $count public data members ($source)"
  if $list; then grep -E 'note: "root" binds here' -A1 <<<"$out" | grep -vE 'note:|^--' | sed -E 's/^ */  /'; fi
done
