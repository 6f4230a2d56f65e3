#!/usr/bin/env bash
# Remakes the peer-made workbooks of the XLSX tests from peers.csv:
#   gnumeric:    peers.csv -> peers.ss.xlsx (formulas kept), its CSV export
#                peers.ss.csv, and peers.ss.xls
#   LibreOffice: peers.ss.xlsx -> peers.lo.xlsx, its UTF-8 CSV export
#                peers.lo.csv, and peers.lo.ods
# Usage: tests/ooxml/data/make_peers.sh (needs ssconvert and soffice)
set -euo pipefail
cd "$(dirname "$0")"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
lo() { soffice --headless -env:UserInstallation="file://$out/profile" --convert-to "$1" --outdir "$out" "$2" >/dev/null 2>&1; }

ssconvert peers.csv peers.ss.xlsx 2>/dev/null
ssconvert peers.ss.xlsx peers.ss.csv 2>/dev/null
ssconvert peers.ss.xlsx peers.ss.xls 2>/dev/null
lo "xlsx:Calc MS Excel 2007 XML" peers.ss.xlsx && mv "$out/peers.ss.xlsx" peers.lo.xlsx
lo "csv:Text - txt - csv (StarCalc):44,34,76,1" peers.lo.xlsx && mv "$out/peers.lo.csv" peers.lo.csv
lo ods peers.lo.xlsx && mv "$out/peers.lo.ods" peers.lo.ods
