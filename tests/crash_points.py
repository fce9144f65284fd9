#!/usr/bin/env python3
"""Crash points: the real doz is killed, or one of its system calls fails, at each
file-system and database call that touches the installation during a quote send,
a resend, an authorisation load and a request-for-quote load (strace's fault injection).
After each run, and again after a clean retry, the mailbox and the job must agree.
The transfer agent's pass over a folder exchange is cut the same way: after a clean
pass every package is on the exchange once and every message in the mailbox once.

Usage: crash_points.py DOZ [--every N] [--scenario NAME] [--work DIR] [--verbose]
  --every N   try every Nth call only (1, the default, tries them all)
Exit status 0 when there was no violation, 1 otherwise.
"""
import argparse
import datetime
import hashlib
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

CALLS = ["openat", "write", "pwrite64", "writev", "fsync", "fdatasync", "syncfs", "rename", "renameat", "renameat2",
         "link", "linkat", "unlink", "unlinkat", "mkdir", "mkdirat", "ftruncate"]
WRITES = {"write", "pwrite64", "writev", "ftruncate"}
FOLDERS = ["unread", "read", "sent", "unsent"]
REQUEST = "request_CMI-2026-510077.xml"
PACKAGE = "R77_10051_001.zip"
AUTHORISATION = "authorisation_10051.xml"


class Installation:
    """A demo installation at a fixed path, put back from its template before each run."""

    def __init__(self, doz, work):
        self.doz = doz
        self.work = work
        self.path = os.path.join(work, "inst")
        self.home = os.path.join(self.path, "orbdoc")
        self.reports = os.path.join(work, "reports")
        self.env = dict(os.environ, DOZ_MACHINE_REGISTRY=os.path.join(self.path, "machine.reg"),
                        DOZ_USER_REGISTRY=os.path.join(self.path, "user.reg"), QT_QPA_PLATFORM="offscreen")
        self.env.pop("DOZ_TEST_PG", None)
        # A sanitizer build's leak check cannot run under strace; the runs are checked here.
        self.env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))

    def command(self, args):
        if args and args[0] == "ravirora":
            return [os.path.join(os.path.dirname(self.doz), "ravirora")] + args[1:]
        return [self.doz, "--report-dir", self.reports] + args

    def run(self, args, strace=None):
        command = self.command(args)
        if strace:
            command = ["strace", "-f", "-qq", "-o", "/dev/null"] + strace + ["--"] + command
        done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def make(self, name, steps):
        shutil.rmtree(self.path, ignore_errors=True)
        subprocess.run([self.doz, "demo", self.path], env=self.env, check=True, stdout=subprocess.DEVNULL)
        for step in steps:
            step(self)
        template = os.path.join(self.work, "template-" + name)
        shutil.rmtree(template, ignore_errors=True)
        shutil.copytree(self.path, template, symlinks=True)
        return template

    def restore(self, template):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.rmtree(self.reports, ignore_errors=True)
        shutil.copytree(template, self.path, symlinks=True)


def send_quote(inst):
    rc, out = inst.run(["--quote", "10051", "--answer", "R", "send", "quote"])
    if rc != 0:
        raise SystemExit("crash_points: the template's send failed:\n" + out)


def utilities_password(inst):
    """The day's utilities password, from the installation's settings."""
    with open(os.path.join(inst.path, "machine.reg"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    base = re.search(r'"UtilitiesLoginBaseDate"="([^"]+)"', text).group(1)
    offset = int(re.search(r'"UtilitiesLoginOffset"="([^"]+)"', text).group(1))
    return str((datetime.date.today() - datetime.date.fromisoformat(base)).days + offset)


def put_in_unread(name):
    def step(inst):
        shutil.copy(os.path.join(inst.path, "inbox", name), os.path.join(inst.home, "unread", name))
    return step


def to_exchange(inst):
    """The insurers' answers wait on the exchange, one of them in a zip."""
    inbox = os.path.join(inst.path, "exchange", "inbox")
    for name in (AUTHORISATION, "payment_10052.xml"):
        shutil.copy(os.path.join(inst.path, "inbox", name), inbox)
    with zipfile.ZipFile(os.path.join(inbox, "request.zip"), "w") as z:
        z.write(os.path.join(inst.path, "inbox", REQUEST), REQUEST)


def contents(folder):
    """The bytes of every file in a folder, hidden ones under their own key."""
    found = {"visible": [], "hidden": []}
    if os.path.isdir(folder):
        for n in sorted(os.listdir(folder)):
            with open(os.path.join(folder, n), "rb") as f:
                found["hidden" if n.startswith(".") else "visible"].append((n, f.read()))
    return found


def unfinished(inst):
    path = os.path.join(inst.home, "transfer.journal")
    if not os.path.exists(path):
        return 0
    db = sqlite3.connect(path)
    try:
        return db.execute("select count(*) from transfers where state in ('sent', 'arriving')"
                          " or (direction = 'in' and remote_removed = 0)").fetchone()[0]
    finally:
        db.close()


class TransferChecks:
    """Nothing lost after a cut pass; everything carried exactly once after a clean one."""

    def __init__(self, inst, messages):
        self.inst, self.messages = inst, messages
        self.problems = []

    def look(self):
        home, exchange = self.inst.home, os.path.join(self.inst.path, "exchange")
        return {f: contents(os.path.join(home, f)) for f in ("unsent", "transferred", "unread", "read")} | {
            "outbox": contents(os.path.join(exchange, "outbox")),
            "inbox": contents(os.path.join(exchange, "inbox"))}

    def after_run(self):
        s = self.look()
        package = [n for n, _ in s["unsent"]["visible"] + s["transferred"]["visible"]]
        if package != [PACKAGE]:
            self.problems.append("the package is in unsent/ and transferred/ as %s" % package)
        delivered = [b for _, b in s["unread"]["visible"] + s["read"]["visible"]]
        waiting = [b for _, b in s["unread"]["hidden"]] + [b for _, b in s["inbox"]["visible"]]
        for name, message in self.messages.items():
            if delivered.count(message) > 1:
                self.problems.append("%s is in the mailbox %d times" % (name, delivered.count(message)))
            if message not in delivered and not any(message in w for w in waiting):
                self.problems.append("%s is lost" % name)

    def after_retry(self):
        s = self.look()
        if s["unsent"]["visible"] or [n for n, _ in s["outbox"]["visible"]] != [PACKAGE]:
            self.problems.append("after the retry: unsent/ %s, the exchange's outbox %s" % (
                [n for n, _ in s["unsent"]["visible"]], [n for n, _ in s["outbox"]["visible"]]))
        for folder in ("outbox", "unread", "unsent"):
            if s[folder]["hidden"]:
                self.problems.append("left behind in %s: %s" % (folder, [n for n, _ in s[folder]["hidden"]]))
        if s["inbox"]["visible"]:
            self.problems.append("still on the exchange: %s" % [n for n, _ in s["inbox"]["visible"]])
        delivered = [b for _, b in s["unread"]["visible"] + s["read"]["visible"]]
        for name, message in self.messages.items():
            if delivered.count(message) != 1:
                self.problems.append("%s is in the mailbox %d times" % (name, delivered.count(message)))
        if unfinished(self.inst):
            self.problems.append("the journal holds %d unfinished rows" % unfinished(self.inst))


def snapshot(inst):
    """What the checks look at: the job database and the mailbox as they stand."""
    s = {}
    db = sqlite3.connect(os.path.join(inst.path, "orbit32", "job.db"))
    try:
        s["integrity"] = db.execute("PRAGMA integrity_check").fetchone()[0]
        s["jobs"] = {r[0]: {"msgno": r[1], "qsent": r[2], "claim": r[3]}
                     for r in db.execute("select qtnno, msgno, qsent, claim from quote1")}
        s["remarks"] = {r[0]: r[1] or "" for r in db.execute("select qtnno, remarks from quote3 where subquote = '0'")}
        s["items"] = {r[0]: r[1] for r in db.execute("select qtnno, count(*) from quote2 group by qtnno")}
        s["orphans"] = db.execute("select count(*) from quote2 where qtnno not in (select qtnno from quote1)"
                                  ).fetchone()[0] + db.execute(
            "select count(*) from quote3 where qtnno not in (select qtnno from quote1)").fetchone()[0]
        s["counter"] = db.execute("select quote_val from CINFO").fetchone()[0]
        s["customers"] = db.execute("select count(*) from Customer").fetchone()[0]
        s["cars"] = db.execute("select count(*) from car").fetchone()[0]
    except sqlite3.DatabaseError as e:
        s["integrity"] = "unreadable: %s" % e
    finally:
        db.close()
    for folder in FOLDERS:
        names = sorted(os.listdir(os.path.join(inst.home, folder)))
        s[folder] = [n for n in names if not n.startswith(".")]
        s["hidden " + folder] = [n for n in names if n.startswith(".")]
    publish = os.path.join(inst.home, ".publish")
    s["intents"] = sorted(os.listdir(publish)) if os.path.isdir(publish) else []
    s["settings"] = {n: digest(os.path.join(inst.path, n)) for n in ("machine.reg", "user.reg")}
    return s


def digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError as e:
        return "unreadable: %s" % e


def message_no(path):
    with open(path, "rb") as f:
        m = re.search(rb"<MessageNo>\s*(\d+)\s*</MessageNo>", f.read())
    return int(m.group(1)) if m else None


def number(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


class Checks:
    def __init__(self, inst, base, scenario):
        self.inst, self.base, self.scenario = inst, base, scenario
        self.problems = []

    def fail(self, text):
        self.problems.append(text)

    def common(self, s):
        if s["integrity"] != "ok":
            self.fail("database integrity: %s" % s["integrity"])
            return False
        if s["orphans"]:
            self.fail("%d item or detail rows without their job" % s["orphans"])
        if s["settings"] != self.base["settings"]:
            self.fail("a settings file changed")
        return True

    def packages(self, s):
        """No visible package or sent message that the job did not record; each recorded
        send of this run complete and valid."""
        recorded = number(s["jobs"]["10051"]["msgno"]) or 0
        for name in s["unsent"]:
            m = re.fullmatch(r"R77_10051_(\d{3})\.zip", name)
            if not m:
                continue
            n = int(m.group(1))
            if n > recorded:
                self.fail("unsent/%s waits though the job's last message is %03d" % (name, recorded))
            else:
                self.package_complete(n)
        for name in s["sent"]:
            m = re.fullmatch(r"10051_(\d{3})\.xml", name)
            if m and int(m.group(1)) > recorded:
                self.fail("sent/%s though the job's last message is %03d" % (name, recorded))

    def package_complete(self, n):
        zip_path = os.path.join(self.inst.home, "unsent", "R77_10051_%03d.zip" % n)
        sent = os.path.join(self.inst.home, "sent", "10051_%03d.xml" % n)
        if not os.path.exists(sent):
            self.fail("the package of message %03d has no message in sent/" % n)
            return
        try:
            with zipfile.ZipFile(zip_path) as z:
                if z.testzip() is not None:
                    self.fail("%s fails its test" % zip_path)
                member = "R77_10051_%03d.xml" % n
                with open(sent, "rb") as f:
                    if z.read(member) != f.read():
                        self.fail("the package's message differs from sent/10051_%03d.xml" % n)
        except (zipfile.BadZipFile, KeyError, OSError) as e:
            self.fail("%s: %s" % (zip_path, e))
            return
        if message_no(sent) != n:
            self.fail("sent/10051_%03d.xml carries MessageNo %s" % (n, message_no(sent)))
        valid = subprocess.run(["xmllint", "--noout", "--valid", sent], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        if valid.returncode != 0:
            self.fail("sent/10051_%03d.xml is not valid: %s" % (n, valid.stderr.decode()[:200]))

    def received(self, s, file_name, read_name, applied, final):
        """Applied and in read/, or not applied and in unread/; never both; neither only
        while a cut-off load waits for the next start (not after the retry)."""
        in_unread = file_name in s["unread"]
        in_read = read_name in s["read"]
        if in_unread and in_read:
            self.fail("%s is both in unread/ and in read/" % file_name)
        if applied and in_unread:
            self.fail("%s was applied but still waits in unread/" % file_name)
        if not applied and in_read:
            self.fail("%s is in read/ but was never applied" % file_name)
        if final and not (in_unread or in_read):
            self.fail("%s is in neither unread/ nor read/" % file_name)

    def after_run(self, s):
        if not self.common(s):
            return
        if self.scenario in ("send", "resend"):
            self.packages(s)
            self.noted_once(s, final=False)
        elif self.scenario == "authorisation":
            self.authorisation(s, final=False)
        else:
            self.request(s, final=False)

    def noted_once(self, s, final):
        """The job notes a send once when it recorded it, and not at all when it did not."""
        remarks, msgno = s["remarks"].get("10051", ""), s["jobs"]["10051"]["msgno"]
        note, number = ("Quoted:001", "001") if self.scenario == "send" else ("Resent as Msg 002", "002")
        expected = 1 if msgno == number else 0
        if final:
            expected = 1
        if remarks.count(note) != expected:
            self.fail("the job notes %r %d times with message number %s" % (note, remarks.count(note), msgno))

    def authorisation(self, s, final):
        applied = s["jobs"]["10051"]["msgno"] == "002"
        notes = s["remarks"].get("10051", "").count("002)")
        if notes != (1 if applied else 0):
            self.fail("the job's remarks note the authorisation %d times (applied: %s)" % (notes, applied))
        self.received(s, AUTHORISATION, "10051_002.xml", applied, final)
        self.packages(s)

    def request(self, s, final):
        claim = "CMI-2026-510077"
        jobs = [q for q, j in s["jobs"].items() if j["claim"] == claim]
        if len(jobs) > 1:
            self.fail("%d jobs for one request" % len(jobs))
        made = len(jobs) == 1
        if s["counter"] != self.base["counter"] + (1 if made else 0):
            self.fail("the job counter is %s with %d new jobs" % (s["counter"], len(jobs)))
        if not made and (s["customers"], s["cars"]) != (self.base["customers"], self.base["cars"]):
            self.fail("an owner or a car was added without its job")
        if made and (s["customers"] > self.base["customers"] + 1 or s["cars"] > self.base["cars"] + 1):
            self.fail("the owner or the car was added twice")
        read_name = (jobs[0] if made else str(self.base["counter"])) + "_000.xml"
        self.received(s, REQUEST, read_name, made, final)

    def after_retry(self, s):
        if not self.common(s):
            return
        for folder in FOLDERS:
            if s["hidden " + folder]:
                self.fail("left behind in %s/: %s" % (folder, s["hidden " + folder]))
        if s["intents"]:
            self.fail("intents left: %s" % s["intents"])
        if self.scenario in ("send", "resend"):
            self.packages(s)
            self.noted_once(s, final=True)
            last = "001" if self.scenario == "send" else "002"
            packages = ["R77_10051_%03d.zip" % n for n in range(1, int(last) + 1)]
            if s["jobs"]["10051"]["msgno"] != last or s["unsent"] != packages:
                self.fail("after the retry: msgno %s, unsent %s" % (s["jobs"]["10051"]["msgno"], s["unsent"]))
        elif self.scenario == "authorisation":
            self.authorisation(s, final=True)
            if s["jobs"]["10051"]["msgno"] != "002":
                self.fail("after the retry the authorisation is not applied")
        else:
            self.request(s, final=True)
            if REQUEST in s["unread"]:
                self.fail("after the retry the request still waits")


def fingerprint(s):
    """The outcome as a user sees it, for comparing a run with the fault-free one."""
    return {k: s[k] for k in ("jobs", "remarks", "items", "counter", "customers", "cars") + tuple(FOLDERS)}


SCENARIOS = {
    "send": ([], ["--quote", "10051", "--answer", "R", "send", "quote"]),
    "resend": ([send_quote], ["--answer", "PASSWORD", "--answer", "Yes", "resend", "10051_001.xml"]),
    "authorisation": ([send_quote, put_in_unread(AUTHORISATION)], ["load", AUTHORISATION]),
    "request": ([put_in_unread(REQUEST)], ["load", REQUEST]),
}


def done(scenario, s):
    if scenario == "send":
        return s["jobs"]["10051"]["msgno"] == "001"
    if scenario == "resend":
        return s["jobs"]["10051"]["msgno"] == "002"
    if scenario == "authorisation":
        return AUTHORISATION not in s["unread"]
    return REQUEST not in s["unread"]


def points(inst, template, args):
    """Each call of the fault-free run that touches the installation: (call, its ordinal)."""
    inst.restore(template)
    trace = os.path.join(inst.work, "trace")
    subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=" + ",".join(CALLS), "-e", "signal=none",
                    "-o", trace, "--"] + inst.command(args),
                   env=inst.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    found, seen, main = [], {}, None
    with open(trace, errors="replace") as f:
        for line in f:
            m = re.match(r"(\d+)\s+(\w+)\(", line)
            if not m:
                continue
            pid, call = m.group(1), m.group(2)
            main = main or pid
            if pid != main:
                continue
            seen[call] = seen.get(call, 0) + 1
            if inst.path + "/" in line or ("<" + inst.path + ">") in line:
                found.append((call, seen[call]))
    return found


def faults_of(calls):
    faults = []
    for call, k in calls:
        faults.append((call, k, "signal=KILL"))
        faults.append((call, k, "error=EIO"))
        if call in WRITES:
            faults.append((call, k, "error=ENOSPC"))
    return faults


def transfer(inst, every, verbose):
    """The agent's pass, cut at each call; then a clean pass. Returns (runs, violations)."""
    template = inst.make("transfer", [send_quote, to_exchange])
    messages = {}
    for name in (AUTHORISATION, "payment_10052.xml", REQUEST):
        with open(os.path.join(inst.path, "inbox", name), "rb") as f:
            messages[name] = f.read()
    inst.restore(template)
    rc, out = inst.run(["ravirora"])
    if rc != 0:
        raise SystemExit("crash_points: the fault-free pass failed (%d):\n%s" % (rc, out))
    faults = faults_of(points(inst, template, ["ravirora"])[::every])
    violations = 0
    for call, k, fault in faults:
        inst.restore(template)
        rc, out = inst.run(["ravirora"], ["-e", "trace=" + call, "-e", "signal=none",
                                          "-e", "inject=%s:%s:when=%d" % (call, fault, k)])
        checks = TransferChecks(inst, messages)
        checks.after_run()
        # The shop loads what arrived before the next pass: moved to read/ as it is.
        for n in os.listdir(os.path.join(inst.home, "unread")):
            if not n.startswith("."):
                os.rename(os.path.join(inst.home, "unread", n), os.path.join(inst.home, "read", n))
        retry, retry_out = inst.run(["ravirora"])
        if retry != 0:
            checks.problems.append("the clean pass ended %d: %s" % (retry, retry_out.strip()[-300:]))
        checks.after_retry()
        if checks.problems:
            violations += 1
            print("VIOLATION transfer, %s call %d, %s (exit %d):" % (call, k, fault, rc))
            for p in checks.problems:
                print("   " + p)
            if verbose:
                print("   " + out.replace("\n", "\n   "))
    print("transfer: %d runs, %d violations" % (len(faults), violations))
    sys.stdout.flush()
    return len(faults), violations


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("doz")
    parser.add_argument("--every", type=int, default=1)
    parser.add_argument("--scenario", choices=sorted(SCENARIOS) + ["transfer"])
    parser.add_argument("--work")
    parser.add_argument("--verbose", action="store_true")
    a = parser.parse_args()
    if not shutil.which("strace"):
        raise SystemExit("crash_points: strace is needed (scripts/setup installs it)")
    work = a.work or tempfile.mkdtemp(prefix="doz-crash-")
    os.makedirs(work, exist_ok=True)
    inst = Installation(os.path.abspath(a.doz), work)
    started = time.time()
    runs = violations = 0
    for name in ([a.scenario] if a.scenario else ["send", "resend", "authorisation", "request", "transfer"]):
        if name == "transfer":
            more, found = transfer(inst, a.every, a.verbose)
            runs, violations = runs + more, violations + found
            continue
        steps, args = SCENARIOS[name]
        template = inst.make(name, steps)
        args = [utilities_password(inst) if x == "PASSWORD" else x for x in args]
        inst.restore(template)
        base = snapshot(inst)
        rc, out = inst.run(args)
        if rc != 0:
            raise SystemExit("crash_points: the fault-free %s failed (%d):\n%s" % (name, rc, out))
        reference = fingerprint(snapshot(inst))
        calls = points(inst, template, args)[::a.every]
        faults = faults_of(calls)
        scenario_violations = 0
        for call, k, fault in faults:
            inst.restore(template)
            rc, out = inst.run(args, ["-e", "trace=" + call, "-e", "signal=none",
                                      "-e", "inject=%s:%s:when=%d" % (call, fault, k)])
            runs += 1
            checks = Checks(inst, base, name)
            s = snapshot(inst)
            checks.after_run(s)
            if rc == 0 and fingerprint(s) != reference:
                checks.fail("exit 0 though the outcome differs from the fault-free run")
            # The clean retry: the module starts (and settles what was cut off), then the
            # clerk does again what did not get done.
            inst.run(["--quote", "10051", "info"])
            if not done(name, snapshot(inst)):
                inst.run(args)
            checks.after_retry(snapshot(inst))
            if checks.problems:
                scenario_violations += 1
                print("VIOLATION %s, %s call %d, %s (exit %d):" % (name, call, k, fault, rc))
                for p in checks.problems:
                    print("   " + p)
                if a.verbose:
                    print("   " + out.replace("\n", "\n   "))
        violations += scenario_violations
        print("%s: %d calls, %d runs, %d violations" % (name, len(calls), len(faults), scenario_violations))
        sys.stdout.flush()
    print("crash points: %d runs, %d violations, %.0f s" % (runs, violations, time.time() - started))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
