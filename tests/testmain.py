"""The end of an end-to-end script: run its unittest cases, print one summary
line and every skip with its reason, and exit 0 only when all passed."""
import sys
import unittest


def run(label):
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    print(f"\n{label}: {result.testsRun} tests, {len(result.failures)} failed, "
          f"{len(result.errors)} errors, {len(result.skipped)} skipped")
    for test, why in result.skipped:
        print(f"  skipped {test.id()}: {why}")
    sys.exit(0 if result.wasSuccessful() else 1)
