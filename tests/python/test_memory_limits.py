"""Running out of memory while reading an export ends in a clean error, never a crash.

Each format is read under a sweep of address-space limits (RLIMIT_AS), from one that leaves
nothing for the read to one that lets it succeed, each in a forked child with a time limit: the
command line must succeed or end with "Error: out of memory" (exit code 1), and load_trials must
return or raise MemoryError. A child that dies of a signal or runs out of time fails the test.
"""

import json
import subprocess
import sys
from pathlib import Path

import pytest

import korvex

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"
EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

# About this many bytes per input: enough for the reader to allocate in many steps.
TARGET_BYTES = 400_000
# Limits tried between none to spare and the first that lets the read succeed.
STEPS = 20
CHILD_SECONDS = 60


def repeated(items, size_of_one):
    return items * max(1, TARGET_BYTES // max(1, size_of_one * len(items)))


def json_with_list(document, *keys):
    """The document with the list at `keys` repeated to about TARGET_BYTES."""
    holder = document
    for key in keys[:-1]:
        holder = holder[key]
    items = holder[keys[-1]] if keys else document
    grown = repeated(items, len(json.dumps(items)) // len(items))
    if not keys:
        return json.dumps(grown)
    holder[keys[-1]] = grown
    return json.dumps(document)


def fixture_json(name):
    return json.loads((FIXTURES / name).read_text(encoding="utf-8"))


def lines_repeated(name, keep_first=0):
    """The lines of a text file after the first `keep_first`, repeated to about TARGET_BYTES."""
    text = (FIXTURES / name).read_text(encoding="utf-8")
    lines = text.splitlines(keepends=True)
    head, body = lines[:keep_first], lines[keep_first:]
    return "".join(head + repeated(body, len("".join(body)) // len(body)))


def promptfoo_results_at_top():
    document = fixture_json("promptfoo/output_file.json")
    return json_with_list({"results": document["results"]["results"]}, "results")


INPUTS = {
    "promptfoo-output": lambda: json_with_list(
        json.loads((EXAMPLES / "promptfoo-results.json").read_text(encoding="utf-8")),
        "results", "results"),
    "promptfoo-results": promptfoo_results_at_top,
    "promptfoo-jsonl": lambda: lines_repeated("promptfoo/output_file.jsonl"),
    "promptfoo-table": lambda: json_with_list(fixture_json("promptfoo/table_export.json"),
                                              "table", "body"),
    "langsmith": lambda: json_with_list(fixture_json("langsmith/runs_flat.json")),
    "braintrust": lambda: json_with_list(fixture_json("braintrust/experiment_records.json"),
                                         "records"),
    "deepeval": lambda: json_with_list(fixture_json("deepeval/test_results.json"),
                                       "test_results"),
    "otel": lambda: json_with_list(fixture_json("otel/otlp_traces.json"), "resourceSpans"),
    "csv": lambda: lines_repeated("csv/trials.csv", keep_first=1),
    "native-json": lambda: json_with_list(fixture_json("native/trials.json")),
    "native-jsonl": lambda: "".join(json.dumps(trial) + "\n" for trial in json.loads(
        json_with_list(fixture_json("native/trials.json")))),
}

SUFFIXES = {"csv": ".csv", "promptfoo-jsonl": ".jsonl", "native-jsonl": ".jsonl"}


# Sweeps the limits for one input and one way of reading it (argv: path, "cli" or "api") and
# prints the outcomes as JSON. A fresh interpreter: a process that has imported before keeps free
# memory in its heap, which a child would read into without growing its address space.
DRIVER = r"""
import json, os, resource, signal, sys, threading
import korvex

path, way, steps, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
output = path + ".out"

def read():
    if way == "cli":
        return korvex.run_cli(["korvex", "analyze", path, "--json"])
    if way == "thread":
        go.set()
        worker.join()
        return outcome[0] if outcome else 4
    korvex.load_trials(path)
    return 0

# For the "thread" way: a thread started before the limit is set, which reads once let go, so
# that the C++ runtime's per-thread state for exceptions is first needed by the throw of
# std::bad_alloc there.
go = threading.Event()
outcome = []
worker = None

def read_in_worker():
    go.wait()
    try:
        korvex.load_trials(path)
        outcome.append(0)
    except MemoryError:
        outcome.append(3)

def address_space_in_use():
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def run_limited(spare):
    pid = os.fork()
    if pid == 0:
        code = 4
        try:
            signal.alarm(seconds)
            fd = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.dup2(fd, 1)
            os.dup2(fd, 2)
            if way == "thread":
                global worker
                worker = threading.Thread(target=read_in_worker)
                worker.start()
            _, hard = resource.getrlimit(resource.RLIMIT_AS)
            resource.setrlimit(resource.RLIMIT_AS, (address_space_in_use() + spare, hard))
            code = read()
        except MemoryError:
            code = 3
        except BaseException:
            code = 4
        os._exit(code)
    _, status = os.waitpid(pid, 0)
    with open(output, encoding="utf-8", errors="replace") as text:
        tail = text.read()[-400:]
    if os.WIFSIGNALED(status):
        return ["signal", os.WTERMSIG(status), spare, tail]
    return ["exit", os.WEXITSTATUS(status), spare, tail]

enough = 1 << 20
while run_limited(enough)[:2] != ["exit", 0] and enough < 1 << 32:
    enough *= 2
print(json.dumps([run_limited(enough * step // steps) for step in range(steps + 1)]))
"""

MEMORY_ERROR_EXIT = 3


def sweep(path, way, env):
    """The outcomes of reading `path` the `way` under limits from none to spare to the first
    that lets the read succeed (found by doubling)."""
    run = subprocess.run([sys.executable, "-c", DRIVER, str(path), way, str(STEPS),
                          str(CHILD_SECONDS)], env=env, capture_output=True, text=True,
                         timeout=600, check=True)
    return [(kind, code, spare, tail) for kind, code, spare, tail in json.loads(run.stdout)]


# The CSV input holds unreadable cells on purpose; their warnings are tested on their own.
@pytest.mark.filterwarnings("ignore::korvex.KorvexWarning")
@pytest.mark.parametrize("name", sorted(INPUTS))
def test_reading_under_memory_limits_ends_cleanly(name, tmp_path, module_env):
    path = tmp_path / f"input{SUFFIXES.get(name, '.json')}"
    path.write_text(INPUTS[name](), encoding="utf-8")
    # The input imports as this format when memory suffices.
    assert korvex.load_trials(str(path))

    cli = sweep(path, "cli", module_env)
    for kind, code, spare, tail in cli:
        clean = (kind, code) == ("exit", 0) or (
            (kind, code) == ("exit", 1) and tail.endswith("Error: out of memory\n"))
        assert clean, f"analyze with {spare} bytes to spare: {kind} {code} {tail!r}"
    api = sweep(path, "api", module_env)
    for kind, code, spare, tail in api:
        clean = (kind, code) in (("exit", 0), ("exit", MEMORY_ERROR_EXIT))
        assert clean, f"load_trials with {spare} bytes to spare: {kind} {code} {tail!r}"
    # Each sweep reached both ends: failures for want of memory, and success.
    assert {code for _, code, _, _ in cli} == {0, 1}
    assert {code for _, code, _, _ in api} == {0, MEMORY_ERROR_EXIT}


def test_reading_in_a_new_thread_under_memory_limits_ends_cleanly(tmp_path, module_env):
    path = tmp_path / "input.json"
    path.write_text(INPUTS["promptfoo-output"](), encoding="utf-8")
    outcomes = sweep(path, "thread", module_env)
    for kind, code, spare, tail in outcomes:
        clean = (kind, code) in (("exit", 0), ("exit", MEMORY_ERROR_EXIT))
        assert clean, f"load_trials in a thread with {spare} bytes to spare: {kind} {code} {tail!r}"
    assert {code for _, code, _, _ in outcomes} == {0, MEMORY_ERROR_EXIT}
