#!/bin/sh
# One run that sets our pain creators beside the independent npm generator
# "sepa" (time and peak memory of each, and the ratio) and xmllint's schema
# validation, on documents of 1,000 and 10,000 payments:
#   bench/sepa_pain_compare.sh BENCH_BUILD_DIR [SCHEMA_DIR]
# BENCH_BUILD_DIR holds bench/sepa_pain_bench (preset "bench"); SCHEMA_DIR
# the official pain schemas (default ../shared/data/xsd beside the checkout).
# The npm package is installed into BENCH_BUILD_DIR/npm-sepa on first use.
set -eu
build=${1:?usage: sepa_pain_compare.sh BENCH_BUILD_DIR [SCHEMA_DIR]}
here=$(cd "$(dirname "$0")/.." && pwd)
schemas=${2:-$here/../shared/data/xsd}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== our creators: build, write and validate, read back"
"$build/bench/sepa_pain_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

"$build/bench/sepa_pain_bench" --write-to "$work"
for version in 008.001.02 001.001.03; do
  if [ -r "$schemas/pain.$version.xsd" ]; then
    echo "== xmllint --schema pain.$version.xsd on our document"
    /usr/bin/time -f "%e s wall, %M KiB peak" xmllint --noout --schema "$schemas/pain.$version.xsd" \
      "$work/pain.$version.xml" 2>&1 | tail -n 2
  fi
done

prefix="$build/npm-sepa"
if command -v node >/dev/null && command -v npm >/dev/null; then
  [ -f "$prefix/node_modules/sepa/package.json" ] ||
    npm install --no-audit --no-fund --silent --prefix "$prefix" sepa@3.0.0 ||
    echo "== npm sepa: could not be installed"
else
  echo "== npm sepa: node or npm is not installed"
fi
echo "== our creators beside npm sepa, the same payments, one process per run"
"$build/bench/sepa_pain_ratio" "$prefix/node_modules"
