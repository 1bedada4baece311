#!/usr/bin/awk -f
# The closing line of tools/test.sh, from the output of its CTest runs: how many tests
# passed, failed and were skipped, and which passed only when run a second time. CTest
# prints a first result as "N/M Test #K: name ... Status" and the result of a repeat of
# the same test without the "N/M" count.
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
  if ($0 ~ /\*\*\*Skipped/) { skipped++; skippedNames = skippedNames (skippedNames ? ", " : "") $4 }
  next
}
/^ +Test +#[0-9]+: / {
  if ($0 ~ / Passed /) retried = retried (retried ? ", " : "") $3
  next
}
/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
END {
  line = "tests: " total - failed - skipped " passed, " failed " failed"
  if (skipped) line = line ", " skipped " skipped (" skippedNames ")"
  if (retried) line = line "; passed on the second try: " retried
  print line
}
