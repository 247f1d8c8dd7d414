#!/usr/bin/python3
"""usage: python3 cmake/reproducible-zip.py ZIP CHANGELOG

Writes ZIP again, in place, so that the same files give the same bytes
whenever and wherever they are packed: the entries in the order of their
names, each dated at SOURCE_DATE_EPOCH when it is set, else at the date of
the newest entry of CHANGELOG (packaging/changelog, Debian's form), with
fixed permissions and no extra fields (CPack's ZIP holds each file's own
times, its access time among them, and its owner)."""

import email.utils
import os
import sys
import time
import zipfile


def packing_time(changelog):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    with open(changelog, encoding="utf-8") as lines:
        for line in lines:
            if line.startswith(" -- "):
                return int(email.utils.parsedate_to_datetime(line.split(">", 1)[1].strip()).timestamp())
    sys.exit(f"{changelog}: no dated entry")


def main():
    path, changelog = sys.argv[1:3]
    # A ZIP's times are local times of no zone: UTC, wherever it is made.
    stamp = time.gmtime(packing_time(changelog))[:6]
    stamp = max(stamp, (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(path) as old:
        entries = [(info, old.read(info)) for info in old.infolist()]
    entries.sort(key=lambda entry: entry[0].filename)
    with zipfile.ZipFile(path + ".new", "w") as new:
        for old_info, data in entries:
            info = zipfile.ZipInfo(old_info.filename, stamp)
            info.create_system = 3  # Unix, so that the permissions below are kept
            directory = old_info.filename.endswith("/")
            executable = old_info.filename.endswith(".exe")
            info.external_attr = (0o40755 if directory else 0o100755 if executable else 0o100644) << 16
            if directory:
                info.external_attr |= 0x10  # and the MS-DOS directory bit
            info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
            new.writestr(info, data, compresslevel=9)
    os.replace(path + ".new", path)


main()
