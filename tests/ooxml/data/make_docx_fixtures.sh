#!/bin/sh
# Makes the peer-written DOCX fixtures of the DOCX reader tests (run in this
# folder; needs pandoc and LibreOffice, both installed by scripts/setup):
#   peers.md   -> peers.pandoc.docx  (pandoc)
#   peers.html -> peers.lo.docx      (LibreOffice's Writer import of HTML)
set -eu
cd "$(dirname "$0")"
pandoc -f markdown -t docx -o peers.pandoc.docx peers.md
tmp=$(mktemp -d)
soffice --headless --nologo --norestore "-env:UserInstallation=file://$tmp/profile" \
  --infilter="HTML (StarWriter)" --convert-to "docx:MS Word 2007 XML" --outdir "$tmp" peers.html >/dev/null
mv "$tmp/peers.docx" peers.lo.docx
rm -rf "$tmp"
