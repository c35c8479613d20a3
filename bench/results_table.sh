#!/usr/bin/env bash
# Prints the results tables that the benchmark binaries printed into the logs given as
# one table, the form bench/README.md keeps (bench/results.h makes the rows):
#   results_table.sh LOG...
set -euo pipefail
header='| Goal | Value [95% interval] | Target | Verdict |'
echo "$header"
echo '|---|---|---|---|'
# The rows follow a header line and its separator, up to the first line that is not a row.
awk -v header="$header" '
  $0 == header { inside = 1; getline; next }
  inside && /^\| / { print; next }
  { inside = 0 }
' "$@"
