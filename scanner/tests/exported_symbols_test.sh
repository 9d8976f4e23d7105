#!/bin/sh
# tarvo.so exports the C functions its header declares, and nothing else.
# Usage: exported_symbols_test.sh LIBRARY HEADER
set -eu
library=$1
header=$2
declared=$(grep -v '^typedef' "$header" | sed -n 's/^[A-Za-z_][^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' | sort)
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$declared" != "$exported" ]; then
    echo "declared in $header but not exported, or exported but not declared:"
    printf '%s\n' "$declared" > "${TMPDIR:-/tmp}/tarvo-declared.$$"
    printf '%s\n' "$exported" | diff "${TMPDIR:-/tmp}/tarvo-declared.$$" - || true
    rm -f "${TMPDIR:-/tmp}/tarvo-declared.$$"
    exit 1
fi
echo "$(printf '%s\n' "$exported" | wc -l) functions exported, as declared"
