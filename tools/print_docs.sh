#!/usr/bin/env bash
# Makes the teachers' guides (English and Indonesian) and the students'
# worksheet into self-contained HTML files in DIR (build/doc unless given),
# pictures and print styles inside, to print on A4 from any browser (Print,
# or Save as PDF). Needs pandoc.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/doc}")
command -v pandoc >/dev/null || { echo "print_docs: pandoc is missing: install pandoc (apt-get install pandoc)"; exit 1; }
mkdir -p "$out"
# name, language, title
for doc in "teachers-guide en A guide for teachers" "panduan-guru id Panduan guru" "lembar-kerja id Lembar kerja siswa"; do
  read -r name lang title <<<"$doc"
  # From doc/, so that the pictures are found by their links.
  (cd doc && pandoc --quiet --from gfm --to html5 --standalone --self-contained --css print.css \
    --metadata pagetitle="$title" --metadata lang="$lang" "$name.md" -o "$out/$name.html")
  # The links between them lead to each other's HTML file.
  sed -i -E 's/href="(teachers-guide|panduan-guru|lembar-kerja)\.md"/href="\1.html"/g' "$out/$name.html"
  ! grep -q '<img src="[^d]' "$out/$name.html" || { echo "print_docs: $name.html links a picture instead of holding it"; exit 1; }
done
echo "print_docs: $(cd "$out" && ls teachers-guide.html panduan-guru.html lembar-kerja.html | tr '\n' ' ')in $out"
