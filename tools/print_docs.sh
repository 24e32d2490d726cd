#!/usr/bin/env bash
# Makes the teachers' guides (English and Indonesian) and the students'
# worksheet into self-contained HTML files in DIR (build/doc unless given),
# pictures and print styles inside, to print on A4 from any browser (Print,
# or Save as PDF). Needs pandoc. The screens' pictures are those drawn for
# paper (doc/guide/print/, made by tools/screenshot.sh with the others),
# and program text keeps its expressions whole (tools/print_docs.lua).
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
  for picture in $(sed -n 's/.*](guide\/\([a-z0-9_]*\.png\)).*/\1/p' "doc/$name.md"); do
    [ -f "doc/guide/print/$picture" ] || { echo "print_docs: $name.md shows guide/$picture, which has no doc/guide/print/$picture to print (tools/screenshot.sh makes it)"; exit 1; }
  done
  (cd doc && pandoc --quiet --from gfm --to html5 --standalone --self-contained --css print.css \
    --lua-filter ../tools/print_docs.lua \
    --metadata pagetitle="$title" --metadata lang="$lang" "$name.md" -o "$out/$name.html")
  # A table's code breaks between expressions only (print_docs.lua): an
  # ordinary blank inside brackets would let the browser split one.
  split=$(grep -o '<td><code>[^<]*([^)<]* [^)<]*)' "$out/$name.html" || true)
  [ -z "$split" ] || { echo "print_docs: $name.html can break an expression of a table in two:"; echo "$split"; exit 1; }
  ! grep -q '<img src="[^d]' "$out/$name.html" || { echo "print_docs: $name.html links a picture instead of holding it"; exit 1; }
done

# Every link of what is printed leads to what a release holds (the three
# documents, with their headings, and the two web pages) or to the web.
ids() { grep -o ' id="[^"]*"' "$out/$1" | sed 's/^ id="//; s/"$//' || true; }
dead=0
for name in teachers-guide panduan-guru lembar-kerja; do
  for link in $(grep -o 'href="[^"]*"' "$out/$name.html" | sed 's/^href="//; s/"$//' || true); do
    file=${link%%#*} anchor=
    [ "$file" = "$link" ] || anchor=${link#*#}
    case "$link" in
      https://*) continue ;;
    esac
    case "$file" in
      "") file=$name.html ;;
      teachers-guide.html | panduan-guru.html | lembar-kerja.html) ;;
      plain_search.html | trace_search.html) [ -z "$anchor" ] && continue ;;
      *) echo "print_docs: $name.html links to $link, which a release does not hold"; dead=1; continue ;;
    esac
    # (A here-string, not ids | grep -q: grep -q ends at its match, and
    # under pipefail the ids still being written would fail the pipeline.)
    if [ -n "$anchor" ] && ! grep -qxF -- "$anchor" <<<"$(ids "$file")"; then
      echo "print_docs: $name.html links to $link, and $file has no such heading"; dead=1
    fi
  done
done
[ "$dead" -eq 0 ] || exit 1
echo "print_docs: $(cd "$out" && ls teachers-guide.html panduan-guru.html lembar-kerja.html | tr '\n' ' ')in $out"
