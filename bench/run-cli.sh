#!/bin/sh
# The command-line run over many generated workbooks, end to end: zandrel with a settings file,
# "/G /Q", the real sheetserver. Prints the total time and the time per workbook of a replace
# run and of a search-only run (median of RUNS runs each, fresh copies of the workbooks for
# every run).
#
#   bench/run-cli.sh [COUNT] [RUNS] [ROWS] [HITS]   defaults: 1000 workbooks, 3 runs, no big sheets
# (ROWS: three more sheets of that many text rows per workbook, the word in every one, or only
# in HITS of them when HITS is given)
#
# Uses the build in $BUILD_DIR (default: build), made by `make` beforehand.
set -eu

COUNT=${1:-1000}
RUNS=${2:-3}
ROWS=${3:-0}
HITS=${4:-}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$HERE/build}
ZANDREL=$BUILD_DIR/bin/zandrel
[ -x "$ZANDREL" ] || { echo "no $ZANDREL: build first (make)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zandrel-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM

# A private user: own home, data and running copies, so the bench never meets a running Zandrel.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/run
export TMPDIR=$WORK/tmp LOCALAPPDATA=$WORK/localappdata APPDATA=$WORK/appdata QT_QPA_PLATFORM=offscreen
unset ZANDREL_AUTOMATION_CLASSES || true
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" "$LOCALAPPDATA" "$APPDATA"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

echo "generating $COUNT workbooks ..."
/usr/bin/python3 "$HERE/tools/make-workbooks.py" "$WORK/master" --count "$COUNT" --rows "$ROWS" ${HITS:+--hits "$HITS"}

# The sample settings file with its start folder pointing at the copies.
job() {
    sed -e "s|<StartFolder>[^<]*</StartFolder>|<StartFolder>$WORK/books</StartFolder>|" \
        -e "s|<Backup>True</Backup>|<Backup>False</Backup>|" \
        "$HERE/src/app/samples/Sample - plain text.zdx.in" > "$WORK/job.zdx"
}
job

now_ms() { date +%s%3N; }

# The peer: openpyxl loading, replacing "colour" by "color" in every text cell and saving the
# same copies, in one Python process (its start-up counted once).
openpyxl_once() {
    rm -rf "$WORK/books"
    cp -r "$WORK/master" "$WORK/books"
    start=$(now_ms)
    /usr/bin/python3 - "$WORK/books" <<'PY'
import glob, sys, openpyxl
for path in sorted(glob.glob(sys.argv[1] + '/*.xlsx')):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if isinstance(cell.value, str) and 'colour' in cell.value:
                    cell.value = cell.value.replace('colour', 'color')
    book.save(path)
PY
    end=$(now_ms)
    echo $((end - start))
}

# run SWITCH: prints the milliseconds of one whole run on fresh copies.
run_once() {
    rm -rf "$WORK/books"
    cp -r "$WORK/master" "$WORK/books"
    start=$(now_ms)
    if ! "$ZANDREL" -svc "/F=$WORK/job.zdx" "/REPORT=$WORK/report.xml" "$1" /Q >"$WORK/out.txt" 2>&1; then
        echo "run failed:" >&2
        cat "$WORK/out.txt" >&2
        exit 1
    fi
    end=$(now_ms)
    # A figure is only worth something when the run took the workbooks.
    last=$(printf 'book%04d.xlsx' "$COUNT")
    grep -q "$last" "$WORK/report.xml" 2>/dev/null \
        || echo "warning: the report of the $1 run does not list $last" >&2
    echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for switch in /G /GS; do
    times=""
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        times="$times $(run_once "$switch")"
        i=$((i + 1))
    done
    total=$(echo "$times" | tr ' ' '\n' | grep . | median)
    per=$(awk -v t="$total" -v n="$COUNT" 'BEGIN { printf "%.2f", t / n }')
    case $switch in /G) what=replace; replace_total=$total ;; *) what=search ;; esac
    echo "$what run, $COUNT workbooks: total ${total} ms (median of $RUNS), ${per} ms per workbook"
done

times=""
i=0
while [ "$i" -lt "$RUNS" ]; do
    times="$times $(openpyxl_once)"
    i=$((i + 1))
done
total=$(echo "$times" | tr ' ' '\n' | grep . | median)
per=$(awk -v t="$total" -v n="$COUNT" 'BEGIN { printf "%.2f", t / n }')
ratio=$(awk -v a="$total" -v b="$replace_total" 'BEGIN { printf "%.1f", a / b }')
echo "openpyxl load+replace+save, $COUNT workbooks: total ${total} ms (median of $RUNS), ${per} ms per workbook, ${ratio}x the replace run"
