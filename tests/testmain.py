"""The two ends of an end-to-end script: cannot_run() when a tool it needs
is missing, and run(): its unittest cases, one summary line and every skip
with its reason, and exit 0 only when all passed."""
import os
import sys
import unittest

SKIP = 77  # CTest's SKIP_RETURN_CODE for the scripts (add_script_test)


def cannot_run(why):
    """Ends a script that lacks what it needs: skipped, or failed under
    CI=true, where every test must run."""
    if os.environ.get("CI") == "true":
        print(f"{why}, and under CI this test must run", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: {why}")
    sys.exit(SKIP)


def run(label):
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    print(f"\n{label}: {result.testsRun} tests, {len(result.failures)} failed, "
          f"{len(result.errors)} errors, {len(result.skipped)} skipped")
    for test, why in result.skipped:
        print(f"  skipped {test.id()}: {why}")
    sys.exit(0 if result.wasSuccessful() else 1)
