#!/usr/bin/python3
"""Checks the JSON that gloxen-ico prints for scripts, read from stdin.

    icojson.py list|check

Exits 0 and prints a one-line summary when every object has the fields and
types the manual names, or 1 with the first problem.
"""

import json
import sys

STANDARD = ["16", "20", "24", "32", "40", "48", "64", "96", "256"]


def fail(message):
    print(message)
    sys.exit(1)


def need(obj, key, kind, where):
    if key not in obj:
        fail("%s: no %s" % (where, key))
    if not isinstance(obj[key], kind) or (kind is int and isinstance(obj[key], bool)):
        fail("%s: %s is %r" % (where, key, obj[key]))


def check_list(files):
    summary = []
    for f in files:
        need(f, "file", str, "file")
        need(f, "type", str, f["file"])
        need(f, "images", list, f["file"])
        need(f, "windows_shows", dict, f["file"])
        for image in f["images"]:
            where = "%s image %r" % (f["file"], image.get("index"))
            for key in ("index", "width", "height", "bits", "colors", "bytes", "offset"):
                need(image, key, int, where)
            for key in ("png", "alpha"):
                need(image, key, bool, where)
            if f["type"] == "cursor":
                need(image, "hotspot", list, where)
        shows = f["windows_shows"]
        if f["images"]:
            if sorted(shows, key=int) != STANDARD:
                fail("%s: windows_shows has %r" % (f["file"], sorted(shows)))
            for size, index in shows.items():
                if not isinstance(index, int) or not 0 <= index < len(f["images"]):
                    fail("%s: windows_shows[%s] = %r" % (f["file"], size, index))
        summary.append("%s:%s:%d:%s" % (f["file"], f["type"], len(f["images"]),
                                        ",".join(str(shows[s]) for s in STANDARD) if shows else "-"))
    print(" ".join(summary))


def check_check(files):
    summary = []
    for f in files:
        need(f, "file", str, "file")
        need(f, "findings", list, f["file"])
        codes = []
        for finding in f["findings"]:
            need(finding, "code", str, f["file"])
            need(finding, "message", str, f["file"])
            if finding.get("severity") not in ("error", "warning", "note"):
                fail("%s: severity %r" % (f["file"], finding.get("severity")))
            if "image" not in finding or not (finding["image"] is None or isinstance(finding["image"], int)):
                fail("%s: image %r" % (f["file"], finding.get("image")))
            codes.append("%s/%s/%s" % (finding["code"], finding["severity"], finding["image"]))
        summary.append("%s:%s" % (f["file"], ",".join(codes)))
    print(" ".join(summary))


def main():
    try:
        files = json.load(sys.stdin)
    except ValueError as error:
        fail("not JSON: %s" % error)
    if not isinstance(files, list):
        fail("not a list")
    {"list": check_list, "check": check_check}[sys.argv[1]](files)


main()
