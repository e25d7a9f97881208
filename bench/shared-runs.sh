#!/bin/sh
# Runs side by side on one server, as a user who starts a second run, or a scheduler that
# starts several, does: RUNS copies of zandrel (-svc /G /Q), started together, each over a
# folder of its own holding valid workbooks of the given sizes, all served by one sheetserver
# with its default limits. Then the memory bombs of bench/bombs (one sheet or table inflating
# to BOMB_MB), each run alone and beside a valid run. Prints, per repetition and as medians of
# REPEAT: the workbooks changed and checked (openpyxl reads the new text back), each run's exit
# code, the error rows, and the server's peak (VmHWM).
#
#   bench/shared-runs.sh [RUNS] [SIZES] [REPEAT] [BOMB_MB]
#       defaults: 4 runs, "20 30 45" (MB of each workbook file), 3 repetitions, 500
#
# Uses the build in $BUILD_DIR (default: build), made by `make` beforehand.
set -eu

RUNS=${1:-4}
SIZES=${2:-20 30 45}
REPEAT=${3:-3}
BOMB_MB=${4:-500}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$HERE/build}
ZANDREL=$BUILD_DIR/bin/zandrel
SERVER=$BUILD_DIR/bin/sheetserver
[ -x "$ZANDREL" ] && [ -x "$SERVER" ] || { echo "no $ZANDREL or $SERVER: build first (make)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zandrel-shared.XXXXXX")
SERVER_PID=
stop_server() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=
}
trap 'stop_server; rm -rf "$WORK"' EXIT INT TERM

# A private user: own home, data and running copies, so the bench never meets a running Zandrel.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/run
export TMPDIR=$WORK/tmp LOCALAPPDATA=$WORK/localappdata APPDATA=$WORK/appdata QT_QPA_PLATFORM=offscreen
unset ZANDREL_AUTOMATION_CLASSES || true
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" "$LOCALAPPDATA" "$APPDATA" "$WORK/master"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# Valid workbooks of about the given file sizes, shaped like a ledger: three sheets of rows of a
# text from a list of a few hundred, four numbers and a date; every thousandth row has a text of
# its own, with "colour" in it. Calibrated on a small one first. (Sheets of millions of texts
# each different cost more than one workbook's account at these file sizes, alone as beside
# other runs.)
echo "generating workbooks of $SIZES MB ..."
/usr/bin/python3 - "$WORK/master" $SIZES <<'PY'
import os, sys, xlsxwriter
out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
def write(path, rows):
    book = xlsxwriter.Workbook(path, {'strings_to_numbers': False})
    for s in range(3):
        sheet = book.add_worksheet('Data%d' % (s + 1))
        for r in range(rows):
            if r % 1000 == 0:
                sheet.write_string(r, 0, 'The colour of item %d in sheet %d, lot %x' % (r, s + 1, r * 7919))
            else:
                sheet.write_string(r, 0, 'Shade %d of lot %d' % (r % 37, r % 400))
            sheet.write_number(r, 1, r * 3)
            sheet.write_number(r, 2, (r * 7919) % 100003 / 100.0)
            sheet.write_number(r, 3, r % 977)
            sheet.write_number(r, 4, 45000 + r % 3650)
            sheet.write_formula(r, 5, '=B%d*C%d' % (r + 1, r + 1), None, r * 3 * ((r * 7919) % 100003) / 100.0)
    book.close()
probe = os.path.join(out, 'probe.xlsx')
write(probe, 50000)
per_row = os.path.getsize(probe) / 50000
os.remove(probe)
for size in sizes:
    write(os.path.join(out, 'book%02d.xlsx' % size), int(size * 1000000 / per_row))
PY
ls -l "$WORK/master"

# The server every run shares: started first, as the running object the runs connect to.
start_server() {
    "$SERVER" --automation --keep-alive --class Excel.Application.16 \
        --socket "$XDG_RUNTIME_DIR/shared.sock" 2>>"$WORK/server.log" &
    SERVER_PID=$!
    i=0
    while [ ! -f "$XDG_RUNTIME_DIR/zandrel/rot/Excel.Application.16.json" ] && [ "$i" -lt 100 ]; do
        sleep 0.1
        i=$((i + 1))
    done
}
# The peak of the servers the runs used, sampled while they run (a run that ends may quit the
# server, and the others go on in one started again): the highest VmHWM of the running object.
sample_peak() {
    max=0
    while [ -f "$WORK/sampling" ]; do
        pid=$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$XDG_RUNTIME_DIR/zandrel/rot/Excel.Application.16.json" 2>/dev/null || true)
        if [ -n "$pid" ]; then
            kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$kb" ] && [ "$kb" -gt "$max" ] && max=$kb
        fi
        sleep 0.2
    done
    echo $((max / 1024)) > "$WORK/peak"
}
peak_mb() { cat "$WORK/peak"; }

# A settings file for one folder, no backups.
job() {
    sed -e "s|<StartFolder>[^<]*</StartFolder>|<StartFolder>$2</StartFolder>|" \
        -e "s|<Backup>True</Backup>|<Backup>False</Backup>|" \
        "$HERE/src/app/samples/Sample - plain text.zdx.in" > "$1"
}

# The workbooks of a folder whose first sheet's first text now reads "color".
checked() {
    /usr/bin/python3 - "$1" <<'PY'
import glob, sys, openpyxl
ok = 0
for path in sorted(glob.glob(sys.argv[1] + '/*.xlsx')):
    sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
    first = next(sheet.iter_rows(max_row=1, max_col=1, values_only=True))[0]
    ok += first.startswith('The color of item 0 ')
print(ok)
PY
}

# start_runs FOLDER...: one run per folder, all at once; waits for all of them and prints
# "changed/checked/exit codes/error rows" summed over the runs.
run_together() {
    n=0
    for folder in "$@"; do
        n=$((n + 1))
        job "$WORK/job$n.zdx" "$folder"
        "$ZANDREL" -svc "/F=$WORK/job$n.zdx" "/REPORT=$WORK/report$n.xml" /G /Q >"$WORK/out$n.txt" 2>&1 &
        eval "pid$n=\$!"
    done
    touch "$WORK/sampling"
    sample_peak &
    sampler=$!
    codes=""
    n=0
    for folder in "$@"; do
        n=$((n + 1))
        eval "wait \$pid$n" && code=0 || code=$?
        codes="$codes$code "
    done
    rm -f "$WORK/sampling"
    wait "$sampler"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

count=$(ls "$WORK/master" | wc -l)
peaks=""
r=0
while [ "$r" -lt "$REPEAT" ]; do
    r=$((r + 1))
    folders=""
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        i=$((i + 1))
        rm -rf "$WORK/books$i"
        mkdir -p "$WORK/books$i"
        # One server holds one workbook of a name at a time, as the application does: each
        # run's workbooks have names of their own.
        for book in "$WORK"/master/*.xlsx; do cp "$book" "$WORK/books$i/r$i-$(basename "$book")"; done
        folders="$folders $WORK/books$i"
    done
    start_server
    # shellcheck disable=SC2086
    run_together $folders
    peak=$(peak_mb)
    stop_server
    good=0
    for folder in $folders; do good=$((good + $(checked "$folder"))); done
    errors=$(cat "$WORK"/report*.xml | grep -c '<error' || true)
    echo "  repetition $r: $good of $((RUNS * count)) changed and checked, exit codes $codes, error rows $errors, server peak $peak MB"
    grep -h -o 'cannot be opened[^<]*\|too large[^<]*\|ran out of memory[^<]*' "$WORK"/report*.xml | sort | uniq -c | head -5 || true
    peaks="$peaks $peak"
done
echo "$RUNS runs side by side over $SIZES MB: server peak $(echo "$peaks" | tr ' ' '\n' | grep . | median) MB (median of $REPEAT)"

# The bombs, each alone and then beside one run over the valid workbooks.
echo "generating bombs of $BOMB_MB MB ..."
mkdir -p "$WORK/bombs"
for kind in rows cells text strings; do
    /usr/bin/python3 "$HERE/bench/bombs/make-bomb.py" "$WORK/bombs/$kind.xlsx" "$kind" "$BOMB_MB"
done
for beside in alone beside; do
    for kind in rows cells text strings; do
        peaks=""
        r=0
        while [ "$r" -lt "$REPEAT" ]; do
            r=$((r + 1))
            rm -rf "$WORK/bomb" "$WORK/valid"
            mkdir -p "$WORK/bomb"
            cp "$WORK/bombs/$kind.xlsx" "$WORK/bomb/"
            start_server
            if [ "$beside" = alone ]; then
                run_together "$WORK/bomb"
            else
                mkdir -p "$WORK/valid"
                for book in "$WORK"/master/*.xlsx; do cp "$book" "$WORK/valid/valid-$(basename "$book")"; done
                run_together "$WORK/bomb" "$WORK/valid"
            fi
            peak=$(peak_mb)
            stop_server
            row=$(grep -h -o "$kind.xlsx[^<]*" "$WORK/report1.xml" | grep -v '^[^ ]*$' | head -1)
            valid=""
            [ "$beside" = beside ] && valid=", valid run: $(checked "$WORK/valid") of $count changed, exit ${codes#* }"
            peaks="$peaks $peak"
        done
        echo "  $kind $beside: peak $(echo "$peaks" | tr ' ' '\n' | grep . | median) MB (median of $REPEAT), bomb exit ${codes%% *}$valid; row: $row"
    done
done
