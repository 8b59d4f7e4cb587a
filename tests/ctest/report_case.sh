#!/usr/bin/env bash
# The test of one GoogleTest case: reports the case's result from the results its program's run
# left (run_program.sh), with the case's failure messages. It stands in front of the test
# program as the program's CROSSCOMPILING_EMULATOR, the hook gtest_discover_tests gives, so it
# is called two ways:
#
#   report_case.sh PROGRAM --gtest_list_tests ...    at build time: runs the program to list
#                                                    its cases
#   report_case.sh PROGRAM --gtest_filter=SUITE.CASE --gtest_also_run_disabled_tests RESULTS
#                                                    as the case's test: reports it from RESULTS
set -u
[ $# -ge 2 ] || { echo "usage: report_case.sh PROGRAM ARGUMENT..." >&2; exit 2; }
if [ "$2" = --gtest_list_tests ]; then
  exec "$@"
fi
for tool in awk sed tail basename; do
  command -v $tool >/dev/null || { echo "report_case.sh: $tool is not installed" >&2; exit 2; }
done
filter=${2#--gtest_filter=}
results=${!#}
program=$(basename "$results" .xml)
suite=${filter%%.*}
case=${filter#*.}
if [ ! -f "$results" ]; then
  if [ "$(cat "$results.status" 2>/dev/null)" = 77 ]; then
    echo "[  SKIPPED ] $filter: the program was skipped (see the test $program)"
    exit 0
  fi
  echo "$filter has no result: the program did not finish (see the test $program)"
  exit 1
fi
# One <testcase> element per case, its attributes on one line; a failed or skipped case has its
# messages as <failure> or <skipped> elements inside, up to </testcase>.
verdict=$(awk -v suite="$suite" -v name="$case" '
  function attribute(line, key) {
    if (!match(line, " " key "=\"[^\"]*\"")) return ""
    return substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
  }
  !inside && /<testcase / {
    if (attribute($0, "name") != name || attribute($0, "classname") != suite) next
    found = 1
    if ($0 ~ /result="skipped"/ || $0 ~ /status="notrun"/) skipped = 1
    if ($0 ~ /\/>[ \t\r]*$/) exit
    inside = 1
    next
  }
  inside && /<\/testcase>/ { exit }
  inside {
    if ($0 ~ /<failure /) failed = 1
    sub(/^[ \t]*<(failure|skipped) [^>]*><!\[CDATA\[/, "")
    sub(/\]\]><\/(failure|skipped)>[ \t\r]*$/, "")
    print "  " $0
  }
  END { print !found ? "MISSING" : failed ? "FAILED" : skipped ? "SKIPPED" : "PASSED" }
' "$results")
messages=$(printf '%s\n' "$verdict" | sed '$d')
[ -n "$messages" ] && printf '%s\n' "$messages"
case $(printf '%s\n' "$verdict" | tail -n 1) in
PASSED) echo "$filter passed in the run of $program"; exit 0 ;;
SKIPPED) echo "[  SKIPPED ] $filter in the run of $program"; exit 0 ;;
FAILED) echo "$filter FAILED in the run of $program"; exit 1 ;;
*) echo "$filter is not among the results of $program"; exit 1 ;;
esac
