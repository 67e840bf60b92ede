#!/bin/sh
# Runs a Qt test program under wine: wine-qtest.sh WINE TEST.exe [arguments].
# Without a console, Qt Test on Windows sends its report to the debugger
# rather than to stdout, so the report goes to a file that this prints.
wine=$1 test=$2
shift 2
report=$(mktemp "${TMPDIR:-/tmp}/wine-qtest.XXXXXX") || exit 1
# wine's drive Z: is the Linux root.
"$wine" "$test" -o "Z:$report,txt" "$@"
status=$?
cat "$report"
rm -f "$report"
exit "$status"
