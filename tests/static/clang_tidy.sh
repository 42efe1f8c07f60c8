#!/usr/bin/env bash
# clang-tidy over every C++ source file of the launcher (src/), the server (server/), what the two
# share (common/) and the build tools (tools/), with the checks of .clang-tidy and the flags each
# file is built with. Fails on any finding, and on a source file the build does not compile
# (clang-tidy would guess its flags).
# Usage: clang_tidy.sh SOURCE_DIR BUILD_DIR (BUILD_DIR holds compile_commands.json)
set -uo pipefail
[ $# -eq 2 ] || { echo "Usage: $0 SOURCE_DIR BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
build_dir=$(cd "$2" && pwd) || exit 2
database="$build_dir/compile_commands.json"
tidy=$(command -v clang-tidy-14 || command -v clang-tidy) || {
  echo "clang-tidy is not installed; make deps-test installs it" >&2
  exit 1
}
[ -f "$database" ] || {
  echo "$database is missing: the build is configured with CMAKE_EXPORT_COMPILE_COMMANDS" >&2
  exit 1
}
start=$SECONDS

mapfile -t sources < <(cd "$source_dir" && find src server tools common -name '*.cpp' | LC_ALL=C sort)
missing=()
for f in "${sources[@]}"; do
  grep -qF "\"$source_dir/$f\"" "$database" || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "not compiled by the build in $build_dir, so not checked: ${missing[*]}" >&2
  exit 1
fi

# The slowest files first, as the last run timed them (new files before all): a file that includes
# Boost.Beast takes most of a minute, and started last it would keep the others waiting.
times="$build_dir/clang-tidy-times"
if [ -f "$times" ]; then
  mapfile -t sources < <(printf '%s\n' "${sources[@]}" |
    awk 'NR == FNR { t[$2] = $1; next } { print ($0 in t ? t[$0] : 1e9), $0 }' "$times" - |
    sort -k1,1gr | cut -d' ' -f2-)
fi

# Findings in headers count too, those of these folders only (the libraries' are theirs).
root_pattern=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$source_dir")
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
# One file: its output in RESULTS/NAME.out, clang-tidy's exit status in RESULTS/NAME.status.
check() {
  local name=${1//\//_} began=$EPOCHREALTIME
  "$tidy" -p "$build_dir" --quiet --warnings-as-errors='*' \
    --header-filter="^$root_pattern/(src|server|tools|common)/" "$source_dir/$1" \
    >"$results/$name.out" 2>&1
  echo $? >"$results/$name.status"
  awk -v end="$EPOCHREALTIME" -v began="$began" 'BEGIN { printf "%.1f\n", end - began }' \
    >"$results/$name.time"
}
export -f check
export tidy build_dir source_dir root_pattern results
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} bash -c 'check "$1"' _ {}

failed=()
for f in "${sources[@]}"; do
  [ "$(cat "$results/${f//\//_}.status" 2>/dev/null)" = 0 ] || failed+=("$f")
  echo "$(cat "$results/${f//\//_}.time" 2>/dev/null || echo 0) $f"
done >"$times"
# A header's finding is reported by every file that includes it: each is listed once.
diagnostic='^/[^ ]*:[0-9]+:[0-9]+: (warning|error): '
findings=$(cat "$results"/*.out | grep -E "$diagnostic" |
  awk -v root="$source_dir/" '{ if (index($0, root) == 1) $0 = substr($0, length(root) + 1)
    sub(/,-warnings-as-errors\]$/, "]"); print }' | LC_ALL=C sort -u)
elapsed=$((SECONDS - start))
if [ ${#failed[@]} -eq 0 ]; then
  echo "clang-tidy: ${#sources[@]} files of src/, server/, tools/ and common/, no findings (${elapsed} s)"
  exit 0
fi
[ -z "$findings" ] || echo "$findings"
# A file that failed without a finding to show: clang-tidy's own words say why.
for f in "${failed[@]}"; do
  out="$results/${f//\//_}.out"
  grep -qE "$diagnostic" "$out" || { echo "clang-tidy failed on $f:"; cat "$out"; }
done
count=0
[ -z "$findings" ] || count=$(wc -l <<<"$findings")
echo "clang-tidy: $count findings, ${#failed[@]} of ${#sources[@]} files failed (${elapsed} s)"
exit 1
