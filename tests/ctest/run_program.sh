#!/usr/bin/env bash
# Runs one GoogleTest program once, as one CTest test, and keeps its results for the tests of
# its cases (report_case.sh): the X test programs need a server per program, not per case, and
# every program runs its cases in the one process, in their order, as it always has.
#
#   run_program.sh RESULTS COMMAND...
#
# COMMAND ends with the test program (possibly behind scripts/with_xvfb.sh); its results are
# written as GoogleTest's XML to RESULTS, and its exit status to RESULTS.status. The test of the
# program passes when the program ran to its end and every failure it reports is a case's: the
# tests of those cases fail, and the program's cases can only be reported when this one passes.
# A crash, a timeout or a failure outside the cases (a sanitizer's report at exit, say) fails it.
# Status 77 without results (the server refused its configuration) is passed on: skipped.
set -u
[ $# -ge 2 ] || { echo "usage: run_program.sh RESULTS COMMAND..." >&2; exit 2; }
for tool in sed head mkdir; do
  command -v $tool >/dev/null || { echo "run_program.sh: $tool is not installed" >&2; exit 2; }
done
results=$1
shift
rm -f "$results" "$results.status"
mkdir -p "$(dirname "$results")" || exit 2
"$@" "--gtest_output=xml:$results"
status=$?
echo "$status" >"$results.status"
[ $status -eq 0 ] && exit 0
if [ ! -f "$results" ]; then
  [ $status -eq 77 ] && exit 77
  echo "run_program.sh: the program ended with status $status before writing its results"
  exit $status
fi
# GoogleTest ends with status 1 when a case failed; the first line of its results counts them.
failures=$(sed -n 's/^<testsuites [^>]* failures="\([0-9]*\)".*/\1/p' "$results" | head -n 1)
if [ $status -eq 1 ] && [ "${failures:-0}" -gt 0 ]; then
  echo "run_program.sh: $failures case(s) of the program failed; their own tests report them"
  exit 0
fi
echo "run_program.sh: the program ended with status $status, which no failed case explains"
exit $status
