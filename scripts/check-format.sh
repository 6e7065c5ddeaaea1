#!/usr/bin/env bash
# Checks that every C++ file in the tree is laid out as .clang-format says, braces included, and
# names the files that are not. With --fix it formats them in place instead.
# clang-format 15 or later is needed: older ones cannot insert the braces that the style asks for.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
    for candidate in clang-format-16 clang-format-15 clang-format; do
        command -v "$candidate" >/dev/null && { tool=$candidate; break; }
    done
fi
[ -n "$tool" ] || { echo "check-format: no clang-format found (install clang-format-16)" >&2; exit 2; }
major=$("$tool" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if [ -z "$major" ] || [ "$major" -lt 15 ]; then
    echo "check-format: $tool is version ${major:-unknown}; 15 or later is needed" >&2
    exit 2
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    "$tool" -i "${files[@]}"
    exit 0
fi
bad=()
for f in "${files[@]}"; do
    "$tool" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    echo "check-format: ${#bad[@]} file(s) differ from .clang-format; run scripts/check-format.sh --fix:" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files laid out as .clang-format says"
