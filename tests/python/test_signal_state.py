"""What a Python host finds of its signal handling once `run_cli` calls have returned: the signals
it catches and ignores as before (read from /proc/self/status), the handlers it set meanwhile, and
every signal that came during a call, delivered to it afterwards. Each case is a host of its own, a
Python process, that writes what it found to found.json."""

import json
import subprocess
import sys
import textwrap

import pytest

HOST = """
import json, os, signal, sys, threading, time
import korvex

def masks():
    # The standard signals only: the C library sets up real-time ones of its own for threads.
    fields = dict(line.split(":", 1) for line in open("/proc/self/status"))
    return {name: int(fields[name], 16) & 0xFFFFFFFF for name in ("SigCgt", "SigIgn")}

heard = []
def host_handler(signum, frame):
    heard.append(signum)

def watch(*command, interval="20"):
    return korvex.run_cli(["korvex", "watch", "results.jsonl", "--max-spend", "100",
                           "--interval", interval, "--", *command])

def wait_for_files(*names):
    end = time.monotonic() + 20
    while not all(os.path.exists(name) for name in names) and time.monotonic() < end:
        time.sleep(0.01)

def settle():
    # Python runs a handler in the main thread between bytecodes: a moment for it to run.
    end = time.monotonic() + 2
    while time.monotonic() < end and not heard:
        time.sleep(0.01)
    time.sleep(0.05)

found = {}
"""

CASES = {
    # Two watches overlap, the first started ends first: nothing stays caught (SIGQUIT included).
    "watch A then B, A ends first": ("""
        before = masks()
        a = threading.Thread(target=watch, args=("sleep", "0.5"))
        a.start()
        time.sleep(0.2)
        b = threading.Thread(target=watch, args=("sleep", "1.5"))
        b.start()
        a.join(); b.join()
        found["unchanged"] = masks() == before
        """, {"unchanged": True}),
    # The host sets its SIGTERM handler while a call runs in another thread: it stays, and a
    # SIGTERM afterwards reaches it instead of ending the process.
    "host handler set during a call": ("""
        call = threading.Thread(target=watch, args=("sleep", "1"))
        call.start()
        time.sleep(0.3)
        signal.signal(signal.SIGTERM, host_handler)
        call.join()
        os.kill(os.getpid(), signal.SIGTERM)
        settle()
        found["heard"] = heard
        """, {"heard": [15]}),
    # SIGINT, then SIGTERM, during one call: both reach the host once the call is over.
    "second signal during a call": ("""
        signal.signal(signal.SIGTERM, host_handler)
        def send():
            time.sleep(0.3)
            os.kill(os.getpid(), signal.SIGINT)
            os.kill(os.getpid(), signal.SIGTERM)
        threading.Thread(target=send).start()
        before = masks()
        try:
            found["code"] = watch("sleep", "10")
        except KeyboardInterrupt:
            found["code"] = "KeyboardInterrupt"
        settle()
        found["heard"] = heard
        found["unchanged"] = masks() == before
        """, {"code": "KeyboardInterrupt", "heard": [15], "unchanged": True}),
    # Two watches at once, one Ctrl-C (SIGINT to the process): each passes it on to its command
    # and ends with 130 at once, and the host hears it.
    "two watches, one Ctrl-C": ("""
        signal.signal(signal.SIGINT, host_handler)
        before = masks()
        codes = {}
        def run(n):
            codes[n] = watch("sh", "-c", f"echo $$ > pid{n}; exec sleep 30", interval="2000")
        threads = [threading.Thread(target=run, args=(n,)) for n in range(2)]
        for thread in threads:
            thread.start()
        wait_for_files("pid0", "pid1")
        time.sleep(0.2)
        sent = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)
        for thread in threads:
            thread.join(20)
        found["codes"] = sorted(codes.values())
        found["quick"] = time.monotonic() - sent < 5
        settle()
        found["heard"] = sorted(set(heard))
        found["unchanged"] = masks() == before
        """, {"codes": [130, 130], "quick": True, "heard": [2], "unchanged": True}),
    # SIGHUP then SIGQUIT during a watch: the catcher's SIGQUIT reaches the host too, in order.
    "SIGHUP then SIGQUIT during a watch": ("""
        for s in (signal.SIGHUP, signal.SIGQUIT):
            signal.signal(s, host_handler)
        def send():
            time.sleep(0.3)
            os.kill(os.getpid(), signal.SIGHUP)
            os.kill(os.getpid(), signal.SIGQUIT)
        threading.Thread(target=send).start()
        found["code"] = watch("sleep", "10")
        settle()
        found["heard"] = heard
        """, {"code": 129, "heard": [1, 3]}),
}


def run_host(tmp_path, module_env, body, timeout=90):
    script = HOST + textwrap.dedent(body) + '\njson.dump(found, open("found.json", "w"))\n'
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=module_env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, (done.returncode, done.stderr)
    return json.loads((tmp_path / "found.json").read_text())


@pytest.mark.parametrize("case", CASES)
def test_the_host_finds_its_signal_handling(tmp_path, module_env, case):
    body, expected = CASES[case]
    assert run_host(tmp_path, module_env, body) == expected


# Short calls one after another while SIGTERMs come, each waited for until the host's handler has
# run: none may be lost, also one that comes as a call ends.
LOSS_LOOP = """
signal.signal(signal.SIGTERM, host_handler)
calls = 0
done = False
def loop():
    global calls
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)
    while not done:
        korvex.run_cli(["korvex", "--version"])
        calls += 1
caller = threading.Thread(target=loop)
caller.start()
lost = 0
for sent in range(3000):
    # Each signal comes during another call, at whatever point of it.
    seen = calls
    end = time.monotonic() + 0.5
    while calls == seen and time.monotonic() < end:
        time.sleep(0.0002)
    os.kill(os.getpid(), signal.SIGTERM)
    end = time.monotonic() + 0.5
    while len(heard) <= sent - lost and time.monotonic() < end:
        time.sleep(0.0005)
    if len(heard) <= sent - lost:
        lost += 1
done = True
caller.join()
found["lost"] = lost
found["calls"] = calls >= 3000
"""


def test_no_signal_is_lost_over_many_short_calls(tmp_path, module_env):
    assert run_host(tmp_path, module_env, LOSS_LOOP, timeout=300) == {"lost": 0, "calls": True}


# The same with three threads making `watch` calls that overlap: a signal that several calls
# caught reaches the host once, when the last of them has ended.
LOSS_LOOP_THREADS = (LOSS_LOOP
                     .replace('["korvex", "--version"]', "WATCH_TRUE")
                     .replace("caller = threading.Thread(target=loop)\ncaller.start()",
                              "callers = [threading.Thread(target=loop) for _ in range(3)]\n"
                              "for caller in callers:\n    caller.start()")
                     .replace("caller.join()", "for caller in callers:\n    caller.join()")
                     .replace("range(3000)", "range(300)")
                     .replace("calls >= 3000", "calls >= 300"))


def write_one_trial(directory):
    (directory / "one.jsonl").write_text(json.dumps({
        "taskId": "t1", "configId": "c", "configName": "c", "model": "m", "provider": "p",
        "costUsd": 0.01, "passed": True}) + "\n")


def test_no_signal_is_lost_over_overlapping_calls(tmp_path, module_env):
    write_one_trial(tmp_path)
    body = ('WATCH_TRUE = ["korvex", "watch", "one.jsonl", "--max-spend", "100", "--interval", '
            '"10", "--", "true"]\n' + LOSS_LOOP_THREADS)
    assert "callers" in body and "WATCH_TRUE)" in body
    assert run_host(tmp_path, module_env, body, timeout=300) == {"lost": 0, "calls": True}


# One SIGTERM while three threads make calls one after another: only the calls alive when it came
# end with 143, the calls started afterwards run as usual, and the host's handler runs once.
BOUNCE = """
signal.signal(signal.SIGTERM, host_handler)
devnull = os.open(os.devnull, os.O_WRONLY)
os.dup2(devnull, 1)
os.dup2(devnull, 2)
codes = []
done = False
def loop():
    while not done:
        codes.append(korvex.run_cli(argv))
callers = [threading.Thread(target=loop) for _ in range(3)]
for caller in callers:
    caller.start()
time.sleep(0.5)
os.kill(os.getpid(), signal.SIGTERM)
time.sleep(1.5)
done = True
for caller in callers:
    caller.join()
found["interrupted"] = codes.count(143) <= 3
found["ran on"] = len(codes) - codes.count(143) > 3
found["heard"] = heard
"""


@pytest.mark.parametrize("argv", [
    ["analyze", "one.jsonl"],
    ["watch", "one.jsonl", "--max-spend", "100", "--interval", "10", "--", "true"],
], ids=["analyze", "watch"])
def test_one_signal_ends_only_the_calls_alive_and_reaches_the_host_once(tmp_path, module_env,
                                                                          argv):
    write_one_trial(tmp_path)
    body = f"argv = {['korvex', *argv]!r}\n" + BOUNCE
    assert run_host(tmp_path, module_env, body) == {"interrupted": True, "ran on": True,
                                                   "heard": [15]}
