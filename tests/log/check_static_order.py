#!/usr/bin/env python3
"""Runs the static-order program in a fresh start folder and checks the
log it leaves there: its place, its order of entries, its last bytes, and
that xmllint finds it well-formed."""
import os
import re
import subprocess
import sys
import tempfile


def main():
    program, xmllint = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "")
    with tempfile.TemporaryDirectory() as root:
        start = os.path.join(root, "start")
        other = os.path.join(root, "other")
        os.mkdir(start)
        os.mkdir(other)
        with open(os.path.join(start, "Skarv.xml"), "w") as old:
            old.write("left by an earlier run")
        run = subprocess.run([program, other], cwd=start, env={"PATH": os.environ.get("PATH", "")})
        failures = []
        if run.returncode != 0:
            failures.append(f"program ended with {run.returncode}")
        if os.path.exists(os.path.join(other, "Skarv.xml")):
            failures.append("a log appeared in the folder main moved to")
        log_path = os.path.join(start, "Skarv.xml")
        data = open(log_path, "rb").read()
        text = data.decode("latin-1")
        if not text.startswith('<?xml version="1.0" encoding="ISO-8859-1" ?>\n'
                               '<?xml-stylesheet href="log.xsl" type="text/xsl" ?>\n<LogFile>\n'):
            failures.append("the log does not start with its declaration, stylesheet and <LogFile>")
        if not text.endswith("\n  </LogItem>\n</LogFile>"):
            failures.append("the log does not end with </LogFile> and no line end")
        if "earlier run" in text:
            failures.append("the earlier log was not emptied")
        events = re.findall(r"<(Event|HighlightedEvent)>([^<]*)</\1>", text)
        texts = [t for _, t in events]
        expected = ["Later static made: log open", "main started", "main returns",
                    "Later static destroyed: log open"]
        if texts[:-1] != expected:
            failures.append(f"entries {texts[:-1]} instead of {expected}")
        if not events or events[-1][0] != "HighlightedEvent" or not re.fullmatch(
                r"Program termination\. Execution time: \d\d+:\d\d:\d\d", events[-1][1]):
            failures.append(f"last entry is not the termination: {events[-1:]}")
        if xmllint:
            lint = subprocess.run([xmllint, "--noout", log_path], capture_output=True, text=True)
            if lint.returncode != 0:
                failures.append("xmllint: " + lint.stderr)
        for failure in failures:
            print("FAIL:", failure)
        if failures:
            print(text)
            return 1
        print("static order log OK")
        return 0


if __name__ == "__main__":
    sys.exit(main())
