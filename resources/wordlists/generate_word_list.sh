#!/bin/sh
# Builds one embedded word list from Debian's word data, in the embedded format: one
# lower-case word a line, sorted, de-duplicated, every line ended by CR LF.
#   generate_word_list.sh english     <american-english-huge> <out>
#   generate_word_list.sh first-names <propernames.gz> <out>
#   generate_word_list.sh drug-names  <en_med_glut.dic> <curated list> <out>
set -eu
export LC_ALL=C
kind="$1"
shift

crlf() { sed 's/$/\r/'; }

case "$kind" in
english)
    # Only words the list itself writes in lower case: capitalised entries are names.
    grep -E '^[a-z]{3,28}$' "$1" | sort -u | crlf >"$2.tmp"
    mv "$2.tmp" "$2"
    ;;
first-names)
    # The four ordinary words are part of the list's contract: callers rely on them counting
    # as first names.
    { gzip -dc "$1" | tr 'A-Z' 'a-z' | grep -E '^[a-z]+(-[a-z]+)*$'
      printf 'the\nno\nold\nper\n'; } | sort -u | crlf >"$2.tmp"
    mv "$2.tmp" "$2"
    ;;
drug-names)
    dic="$1" curated="$2" out="$3"
    # Endings that the naming councils reserve for drug classes (statins, ACE inhibitors,
    # antibodies, antivirals and the like).
    stems='(mab|cept|pril|sartan|olol|alol|dipine|statin|cillin|penem|bactam|mycin|micin|oxacin'
    stems="$stems"'|cycline|conazole|bendazole|nidazole|fungin|prazole|tidine|afil|tinib|zomib'
    stems="$stems"'|ciclib|parib|vir|virine|setron|triptan|parin|xaban|gatran|gliptin|gliflozin'
    stems="$stems"'|glutide|glinide|glitazone|lukast|dronate|caine|azepam|azolam|barbital|profen'
    stems="$stems"'|fenac|coxib|oxicam|terol|tropium|oxetine|faxine|triptyline|ipramine|zodone'
    stems="$stems"'|peridol|perone|apine|peridone|zosin|tadine|astine|izine|semide|thiazide'
    stems="$stems"'|tiazem|pamil|darone|sone|olone|onide|gestrel|relin|relix|teplase|lutamide'
    stems="$stems"'|trozole|mustine|platin|rubicin|taxel|tecan|vudine|navir|fibrate|curium'
    stems="$stems"'|curonium|codone|morphone|fentanil|pidem|zolamide|quine|stim|poetin|kinra)$'
    {
        cat <<'HEADER'
# Drug names: the words of brand and generic drug names, kept as dictated.
# The correction never rewrites one drug name into another, and the near-miss snap never
# changes a word on this list.
# Built at build time from two sources:
#  - the Debian package hunspell-en-med (OpenMedSpel and MTH-Med-Spel-Chek word lists): the
#    words that end in a reserved generic-drug name stem (-statin, -pril, -mab, -cillin, ...);
#  - resources/wordlists/curated_drug_names.txt: common generic and brand names, first word of
#    each brand name and every word of each active ingredient, salt and form words left out.
# Lower-case words of the letters a to z, 4 to 28 letters long, sorted.
HEADER
        {
            sed 's,/.*,,' "$dic" | tr 'A-Z' 'a-z' | grep -E '^[a-z]{4,28}$' | grep -E "$stems"
            grep -v '^#' "$curated" | tr 'A-Z' 'a-z' | tr -d '\r' | grep -E '^[a-z]{4,28}$'
        } | sort -u
    } | crlf >"$out.tmp"
    mv "$out.tmp" "$out"
    ;;
*)
    echo "generate_word_list.sh: unknown list $kind" >&2
    exit 2
    ;;
esac
