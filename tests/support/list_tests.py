#!/usr/bin/env python3
"""Names the tests of a Python test module as unittest finds them, one a line:
each class that holds tests, or with --each each test (Class.test_name).
The build gives each its own ctest entry, so that they run side by side.
    list_tests.py FOLDER MODULE [--each]"""
import os
import sys
import unittest


def tests_of(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from tests_of(item)
        else:
            yield item


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--each"]):
        sys.exit(__doc__)
    folder, module, each = sys.argv[1], sys.argv[2], len(sys.argv) == 4
    folder = os.path.abspath(folder)
    sys.path.insert(0, folder)
    os.chdir(folder)
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    if unittest.defaultTestLoader.errors:
        sys.exit("\n".join(unittest.defaultTestLoader.errors))
    names = []
    for test in tests_of(suite):
        # module.Class.test_name
        name = test.id().split(".", 1)[1]
        if not each:
            name = name.split(".", 1)[0]
        if name not in names:
            names.append(name)
    print("\n".join(names))


if __name__ == "__main__":
    main()
