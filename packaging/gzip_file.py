#!/usr/bin/env python3
"""gzip_file.py SOURCE TARGET: compresses reproducibly (no name, no time), as
Debian packages want their manual pages and changelogs."""
import gzip
import sys

with open(sys.argv[1], "rb") as source, open(sys.argv[2], "wb") as target:
    with gzip.GzipFile(filename="", mode="wb", fileobj=target, compresslevel=9, mtime=0) as z:
        z.write(source.read())
