#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Rewrites a zip that cpack made so that its bytes depend on its contents
alone: entries sorted by name, each dated SOURCE_DATE_EPOCH (as UTC), no
extra fields (cpack's writer stores the packing user's uid and gid and takes
the entries in the order the file system lists them, and the DOS date in
local time), Unix modes kept.

    python3 cmake/zip-normalise.py PACKAGE.zip
"""
import os
import sys
import time
import zipfile


def main():
    path = sys.argv[1]
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    with zipfile.ZipFile(path) as old:
        entries = [(info, old.read(info)) for info in old.infolist()]
    entries.sort(key=lambda entry: entry[0].filename)
    temporary = path + ".normalising"
    with zipfile.ZipFile(temporary, "w") as new:
        for info, data in entries:
            fresh = zipfile.ZipInfo(info.filename, date_time=stamp)
            fresh.create_system = 3
            fresh.external_attr = info.external_attr & 0xFFFF0010
            if info.is_dir():
                new.writestr(fresh, b"")
            else:
                fresh.compress_type = zipfile.ZIP_DEFLATED
                new.writestr(fresh, data, compresslevel=9)
    os.replace(temporary, path)


if __name__ == "__main__":
    main()
