"""`run_cli` and `main`: the command line run inside the Python process."""

import contextlib
import io
import json
import subprocess
import sys
import textwrap

import pytest

import korvex
from conftest import KORVEX_MAIN

VERSION_LINE = "korvex 1.2642.0\n"


def run(capfd, *args, **kwargs):
    code = korvex.run_cli(*args, **kwargs)
    out, err = capfd.readouterr()
    return code, out, err


def test_version_is_written_to_file_descriptor_1(capfd):
    code, out, err = run(capfd, ["x", "--version"])
    assert type(code) is int
    assert (code, out, err) == (0, VERSION_LINE, "")


def test_program_name_becomes_korvex_and_the_callers_list_is_kept(capfd):
    argv = ["python", "--help"]
    code, out, err = run(capfd, argv)
    assert (code, err) == (0, "")
    assert "korvex" in out and "python" not in out
    assert argv == ["python", "--help"]


def test_empty_list_runs_the_bare_command(capfd):
    code, out, err = run(capfd, [])
    assert (code, out) == (2, "")
    assert "korvex" in err


def test_tuple_is_accepted(capfd):
    assert run(capfd, ("x", "--version")) == (0, VERSION_LINE, "")


@pytest.mark.parametrize("call", [
    lambda: korvex.run_cli(),
    lambda: korvex.run_cli(None),
    lambda: korvex.run_cli(argv=None),
    lambda: korvex.main(),
], ids=["omitted", "none", "keyword-none", "main"])
def test_sys_argv_is_read_and_left_unchanged(call, capfd, monkeypatch):
    monkeypatch.setattr(sys, "argv", ["/usr/bin/prog", "--version"])
    assert call() == 0
    assert capfd.readouterr() == (VERSION_LINE, "")
    assert sys.argv == ["/usr/bin/prog", "--version"]


@pytest.mark.parametrize("argv, message", [
    ("analyze",
     "argument 'argv': 'str' object cannot be converted to a list: pass a list or tuple instead"),
    (5, "argument 'argv': 'int' object cannot be converted to 'Sequence'"),
    ({"x", "--version"}, "argument 'argv': 'set' object cannot be converted to 'Sequence'"),
    ({"x": 1}, "argument 'argv': 'dict' object cannot be converted to 'Sequence'"),
    ((a for a in ["x"]), "argument 'argv': 'generator' object cannot be converted to 'Sequence'"),
    ([None, "--version"], "argument 'argv': 'NoneType' object cannot be converted to 'str'"),
    (["x", b"--version"], "argument 'argv': 'bytes' object cannot be converted to 'str'"),
])
def test_argv_that_is_not_a_sequence_of_str_is_refused(argv, message, capfd):
    with pytest.raises(TypeError) as raised:
        korvex.run_cli(argv)
    assert str(raised.value) == message
    assert capfd.readouterr() == ("", "")


def test_lone_surrogate_raises_the_interpreters_encode_error(capfd):
    with pytest.raises(UnicodeEncodeError):
        korvex.run_cli(["x", "\ud800"])
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("call, message", [
    (lambda: korvex.run_cli([], []),
     "run_cli() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda: korvex.run_cli(args=[]), "run_cli() got an unexpected keyword argument 'args'"),
    (lambda: korvex.run_cli([], argv=[]), "run_cli() got multiple values for argument 'argv'"),
])
def test_argument_matching(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_main_takes_no_argument():
    with pytest.raises(TypeError, match="takes no arguments"):
        korvex.main(1)


@pytest.mark.parametrize("call", [korvex.main, korvex.run_cli], ids=["main", "run_cli"])
@pytest.mark.parametrize("sys_argv, message", [
    ("korvex --version",
     "'str' object cannot be converted to a list: pass a list or tuple instead"),
    (7, "'int' object cannot be converted to 'Sequence'"),
    (["x", 1], "'int' object cannot be converted to 'str'"),
])
def test_bad_sys_argv_raises_without_argument_name(call, sys_argv, message, monkeypatch):
    monkeypatch.setattr(sys, "argv", sys_argv)
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("call", [korvex.main, korvex.run_cli], ids=["main", "run_cli"])
def test_missing_sys_argv_raises_attribute_error(call, monkeypatch):
    monkeypatch.delattr(sys, "argv")
    with pytest.raises(AttributeError):
        call()


@pytest.mark.parametrize("argv, expected", [
    (["x", "no-such-command"], 2),
    (["x", "analyze", "--version"], 2),
    (["x", "analyze", "x.json", "--min-acc", "abc"], 2),
    (["x", "analyze", "missing.json"], 1),
])
def test_failing_commands_return_their_exit_code(argv, expected, capfd):
    code, out, err = run(capfd, argv)
    assert type(code) is int and code == expected
    assert err != ""


def test_output_bypasses_python_level_stdout(capfd):
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured):
        code = korvex.run_cli(["x", "--version"])
    assert code == 0
    assert captured.getvalue() == ""
    assert capfd.readouterr().out == VERSION_LINE


def write_results(path):
    trials = [{"taskId": f"t{i}", "configId": f"c{i % 3}", "model": "m", "passed": i % 2 == 0,
               "costUsd": 0.01} for i in range(30)]
    path.write_text(json.dumps(trials))


def test_a_failed_write_to_standard_output_fails_the_command(module_env, tmp_path):
    write_results(tmp_path / "r.json")
    with open("/dev/full", "w") as full:
        done = subprocess.run([*KORVEX_MAIN, "analyze", "r.json", "--json"], cwd=tmp_path,
                              env=module_env, stdin=subprocess.DEVNULL, stdout=full,
                              stderr=subprocess.PIPE, text=True, timeout=120)
    assert (done.returncode, done.stderr) == (
        1, "Error: could not write to standard output: No space left on device (os error 28)\n")
    # Help and version keep the parser's rule: a failed write is ignored.
    with open("/dev/full", "w") as full:
        done = subprocess.run([*KORVEX_MAIN, "--version"], cwd=tmp_path, env=module_env,
                              stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                              text=True, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")


def test_a_reader_that_stops_reading_is_no_failure(module_env, tmp_path):
    # `korvex analyze ... | head -1`: the closed pipe ends the output quietly.
    write_results(tmp_path / "r.json")
    child = subprocess.Popen([*KORVEX_MAIN, "analyze", "r.json"], cwd=tmp_path, env=module_env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    child.stdout.close()
    err = child.stderr.read()
    assert (child.wait(timeout=120), err) == (0, b"")


def test_other_python_threads_run_while_the_command_runs(module_env):
    # The command's output goes into a pipe that is already full, so its write blocks until a
    # Python thread drains the pipe. That thread can only run if the interpreter lock was
    # released; otherwise the child deadlocks and the timeout fails the test.
    child = textwrap.dedent("""
        import os, threading, time, korvex
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        for chunk in (b"x" * 4096, b"x"):
            try:
                while True:
                    os.write(write_end, chunk)
            except BlockingIOError:
                pass
        os.set_blocking(write_end, True)
        os.dup2(write_end, 1)
        started = threading.Event()
        drained = bytearray()
        def drain():
            started.wait()
            time.sleep(0.2)
            while not drained.endswith(b"korvex 1.2642.0\\n"):
                drained.extend(os.read(read_end, 65536))
        reader = threading.Thread(target=drain)
        reader.start()
        started.set()
        code = korvex.run_cli(["x", "--version"])
        reader.join()
        os.write(2, ("exit code %d" % code).encode())
    """)
    result = subprocess.run([sys.executable, "-c", child], env=module_env, capture_output=True,
                            text=True, timeout=60)
    assert (result.returncode, result.stderr) == (0, "exit code 0")


@pytest.mark.parametrize("args, expected_code, expected_out", [
    (["--version"], 0, VERSION_LINE),
    ([], 2, ""),
])
def test_console_script_passes_the_exit_code(args, expected_code, expected_out, module_env):
    script = "import sys, korvex; sys.exit(korvex.main())"
    result = subprocess.run([sys.executable, "-c", script, *args], env=module_env,
                            capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout) == (expected_code, expected_out)


def test_a_daemon_thread_inside_a_command_at_interpreter_exit_ends_quietly(module_env, tmp_path):
    # A daemon thread is still inside `watch` when the main thread finishes. The watched command
    # ends while the interpreter is being finalised (an object's __del__ holds finalisation
    # open), so the thread comes back for the interpreter lock then: CPython up to 3.13 ends such
    # a thread with pthread_exit, whose unwinding must pass through the module untouched; later
    # versions leave it waiting. Either way the process exits with the main thread's code.
    child = textwrap.dedent("""
        import os, sys, threading, time, korvex
        open("r.jsonl", "w").close()
        waiter = ("import os, time\\nend = time.monotonic() + 20\\n"
                  "while not os.path.exists('go') and time.monotonic() < end: time.sleep(0.01)\\n")
        argv = ["korvex", "watch", "r.jsonl", "--min-acc", "0.5", "--interval", "10", "--",
                sys.executable, "-c", waiter]
        # The thread runs the module's function itself: a Python function of this module on its
        # stack would keep the module's globals, and the object below, alive past finalisation.
        threading.Thread(target=korvex.run_cli, args=(argv,), daemon=True).start()
        time.sleep(0.3)
        class OpensTheWayDuringFinalisation:
            def __del__(self, sleep=time.sleep, touch=open):
                touch("go", "wb").close()
                sleep(1.5)
        keeper = OpensTheWayDuringFinalisation()
        os.write(2, b"main thread done\\n")
    """)
    result = subprocess.run([sys.executable, "-c", child], cwd=tmp_path, env=module_env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    assert (tmp_path / "go").exists()
    assert "FATAL" not in result.stderr
    assert (result.returncode, result.stderr) == (0, "main thread done\n")
