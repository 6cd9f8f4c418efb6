#!/usr/bin/env python3
"""Under CI (CI=true) every test runs: reads ctest's JUnit report and fails with one line for each test
that did not run, saying why. Only udevadm verify may skip (Debian 12's systemd has no verify).

    no_skips.py <report.xml>     check a run (does nothing outside CI)
    no_skips.py --self-test      check this checker on planted reports
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

MAY_SKIP = {"udev_rules_verify"}


def in_ci(env=os.environ):
    return env.get("CI", "").lower() in ("true", "1")


def reason(case):
    """The test's own words for the skip: GoogleTest's message, else its last line of output."""
    lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines() if line.strip()]
    for at, line in enumerate(lines):
        if line.endswith(": Skipped") and at + 1 < len(lines):
            return lines[at + 1]
    if lines:
        return lines[-1]
    skipped = case.find("skipped")
    return skipped.get("message", "no reason given") if skipped is not None else "no reason given"


def not_run(report_text):
    """(name, reason) of every test that did not run and may not skip."""
    root = ElementTree.fromstring(report_text)
    return [(case.get("name"), reason(case)) for case in root.iter("testcase")
            if case.find("skipped") is not None and case.get("name") not in MAY_SKIP]


def check(report_text, env=os.environ):
    """The lines to print; empty when the run may pass."""
    if not in_ci(env):
        return []
    return [f"CI runs every test, but {name} did not run: {why}" for name, why in not_run(report_text)]


def case(name, message, output):
    return (f'<testcase name="{name}" status="notrun"><skipped message="{message}"/>'
            f"<system-out>{output}</system-out></testcase>")


def self_test():
    gtest = case("Account.Keyring", "SKIP_REGULAR_EXPRESSION_MATCHED",
                 "[ RUN      ] Account.Keyring\nx.cpp:35: Skipped\nruns under with_keyring.sh\n[  SKIPPED ] 1")
    layer = case("desktop_journeys_not_run", "SKIP_RETURN_CODE=77", "desktop journeys need WebKitWebDriver\n")
    udev = case("udev_rules_verify", "SKIP_RETURN_CODE=77", "no verify command: skipped\n")
    passed = '<testcase name="cpp_format" status="run"/>'
    report = lambda *cases: "<testsuite>" + "".join(cases) + "</testsuite>"
    ci, local = {"CI": "true"}, {}
    table = [
        ("a skipped GoogleTest case names its reason", report(gtest, passed), ci,
         ["CI runs every test, but Account.Keyring did not run: runs under with_keyring.sh"]),
        ("a layer that cannot run", report(layer), ci,
         ["CI runs every test, but desktop_journeys_not_run did not run: desktop journeys need WebKitWebDriver"]),
        ("udevadm verify may skip", report(udev, passed), ci, []),
        ("outside CI nothing fails", report(gtest, layer), local, []),
        ("CI=false is not CI", report(gtest), {"CI": "false"}, []),
        ("a run without skips", report(passed), ci, []),
    ]
    failed = 0
    for label, text, env, wanted in table:
        got = check(text, env)
        if got != wanted:
            print(f"FAIL {label}: wanted {wanted}, got {got}")
            failed = 1
    # The stand-in of a layer that cannot run: skipped (77) outside CI, failed under it.
    stand_in = os.path.join(os.path.dirname(os.path.abspath(__file__)), "missing_layer.sh")
    for env, wanted in [({"CI": "true"}, 1), ({}, 77)]:
        run = subprocess.run([stand_in, "journeys need X"], env={"PATH": os.environ.get("PATH", ""), **env},
                             capture_output=True, text=True)
        if (run.returncode, run.stdout) != (wanted, "journeys need X\n"):
            print(f"FAIL missing_layer.sh with {env}: exit {run.returncode}, said {run.stdout!r}")
            failed = 1
    return failed


def main(args):
    if args == ["--self-test"]:
        return self_test()
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(args[0], encoding="utf-8") as report:
        lines = check(report.read())
    for line in lines:
        print(line)
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
