"""`watch` in a terminal: korvex runs as the session leader of a pseudo-terminal, in its
foreground, as an interactive shell would start it. The command it wraps holds the terminal while
it runs: it reads it, and the terminal's keys reach it. A command that stops itself is noticed,
and ends at once when `watch` is asked to end."""

import os
import pty
import select
import sys
import signal
import time

import pytest

from conftest import KORVEX_MAIN

# Far beyond what any step takes, far below the ten seconds after which SIGKILL ends a group.
PROMPT_WAIT = 20


class Terminal:
    """korvex ARGS on a new pseudo-terminal; what it and its command write is collected."""

    def __init__(self, args, cwd, env):
        self._start([*KORVEX_MAIN, *args], cwd, env)

    @classmethod
    def of(cls, argv, cwd, env):
        """Any program on a new pseudo-terminal."""
        terminal = cls.__new__(cls)
        terminal._start(argv, cwd, env)
        return terminal

    def _start(self, argv, cwd, env):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.output = b""

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return
        try:
            self.output += os.read(self.master, 65536)
        except OSError:  # the terminal's last process has gone
            time.sleep(timeout)

    def wait_for(self, text):
        end = time.monotonic() + PROMPT_WAIT
        while text.encode() not in self.output and time.monotonic() < end:
            self._read(0.05)
        assert text.encode() in self.output, self.output

    def type(self, data):
        os.write(self.master, data)

    def exit_code(self):
        """korvex's exit code, killing it (and failing) when it does not end in time."""
        end = time.monotonic() + PROMPT_WAIT
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self._read(0.05)
                os.close(self.master)
                return os.waitstatus_to_exitcode(status)
            self._read(0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.master)
        raise AssertionError(f"korvex did not end: {self.output!r}")


def watch(tmp_path, module_env, script):
    return Terminal(["watch", "results.jsonl", "--max-spend", "100", "--interval", "20", "--",
                     "sh", "-c", script], tmp_path, module_env)


def test_the_command_reads_the_terminal(tmp_path, module_env):
    run = watch(tmp_path, module_env, 'printf "name? "; read name; echo "got $name" > answer')
    run.wait_for("name? ")
    run.type(b"alice\n")
    assert run.exit_code() == 0
    assert (tmp_path / "answer").read_text() == "got alice\n"
    # The terminal came back to korvex, which then printed its decision there.
    assert b"No early stop" in run.output


def test_the_terminal_keys_reach_the_command(tmp_path, module_env):
    # Ctrl-C signals the terminal's foreground group: the command, which ends as it chooses;
    # korvex, not in that group, is not asked to end and passes the command's status through.
    run = watch(tmp_path, module_env,
                'trap "echo INT > got; exit 5" INT; echo ready; while :; do sleep 0.05; done')
    run.wait_for("ready")
    run.type(b"\x03")
    assert run.exit_code() == 5
    assert (tmp_path / "got").read_text() == "INT\n"


def test_a_stopped_command_ends_when_watch_is_asked_to_end(tmp_path, module_env):
    run = watch(tmp_path, module_env, 'echo "$$" > pid; kill -STOP $$; echo resumed > resumed')
    end = time.monotonic() + PROMPT_WAIT
    while not (tmp_path / "pid").exists() or not stopped(tmp_path / "pid"):
        assert time.monotonic() < end, run.output
        time.sleep(0.02)
    sent = time.monotonic()
    os.kill(run.pid, signal.SIGTERM)
    assert run.exit_code() == 128 + signal.SIGTERM
    # SIGCONT came after the SIGTERM: the command ended by it, well before the SIGKILL.
    assert time.monotonic() - sent < 5
    assert not (tmp_path / "resumed").exists()
    assert b"ended by signal 15 (SIGTERM) before a decision" in run.output


def stopped(pid_file):
    text = pid_file.read_text().strip()
    if not text:
        return False
    try:
        with open(f"/proc/{text}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "T"
    except FileNotFoundError:
        return False


@pytest.mark.parametrize("ending, echo_after", [
    ("exit 0", "-echo"),  # kept, as a shell keeps what `stty` set on purpose
    ("kill -TERM $$", "echo"),  # a command that a signal ended may have left the terminal raw
], ids=["exits", "killed"])
def test_the_terminal_modes_after_the_command(tmp_path, module_env, ending, echo_after):
    # A shell runs korvex, then records the terminal's modes once korvex has ended.
    korvex = " ".join(f"'{word}'" for word in KORVEX_MAIN)
    script = (f"{korvex} watch results.jsonl --max-spend 100 --interval 20 -- "
              f"sh -c 'stty -echo; echo ready; read go; {ending}'; stty -a > modes")
    run = Terminal.of(["sh", "-c", script], tmp_path, module_env)
    run.wait_for("ready")
    run.type(b"go\n")
    assert run.exit_code() == 0
    modes = (tmp_path / "modes").read_text().split()
    assert echo_after in modes


def test_the_terminal_comes_back_after_a_failed_start(tmp_path, module_env):
    # A Python host on the terminal runs a watch whose command does not exist, then reads the
    # terminal itself.
    script = ('import sys, korvex\n'
              'code = korvex.run_cli(["korvex", "watch", "results.jsonl", "--max-spend", "100",'
              ' "--", "korvex-no-such-command"])\n'
              'print("code", code, flush=True)\n'
              'print("got", sys.stdin.readline().strip(), flush=True)\n')
    run = Terminal.of([sys.executable, "-c", script], tmp_path, module_env)
    run.wait_for("code 1")
    run.type(b"hello\n")
    run.wait_for("got hello")
    assert run.exit_code() == 0


# A shell's job control, played by the terminal's session leader: korvex runs as a job of its
# own in the foreground. The leader says "stopped" once the job has stopped, then continues it in
# the background (`bg`) and, a moment later, in the foreground (`fg`).
JOB_CONTROL = """
import os, signal, sys, time
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.setpgid(0, 0)
    os.execvp(sys.argv[1], sys.argv[1:])
os.setpgid(pid, pid)
os.tcsetpgrp(0, pid)
_, status = os.waitpid(pid, os.WUNTRACED)
assert os.WIFSTOPPED(status), status
os.tcsetpgrp(0, os.getpgrp())
print("stopped", flush=True)
os.killpg(pid, signal.SIGCONT)
time.sleep(0.3)
os.tcsetpgrp(0, pid)
os.killpg(pid, signal.SIGCONT)
_, status = os.waitpid(pid, 0)
os.tcsetpgrp(0, os.getpgrp())
print("exit", os.waitstatus_to_exitcode(status), flush=True)
"""


def test_after_ctrl_z_bg_and_fg_the_command_has_the_terminal(tmp_path, module_env):
    argv = [sys.executable, "-c", JOB_CONTROL, *KORVEX_MAIN, "watch", "results.jsonl",
            "--max-spend", "100", "--interval", "20", "--", "sh", "-c",
            'echo ready; sleep 1.5; printf "name? "; read name; echo "got $name" > answer']
    run = Terminal.of(argv, tmp_path, module_env)
    run.wait_for("ready")
    time.sleep(0.2)
    run.type(b"\x1a")
    run.wait_for("stopped")
    run.wait_for("name? ")
    run.type(b"alice\n")
    run.wait_for("exit 0")
    assert run.exit_code() == 0
    assert (tmp_path / "answer").read_text() == "got alice\n"


# dash dies at once of the SIGINT that reaches its group; bash waits for korvex and stops its
# script only when korvex dies of the signal.
@pytest.mark.parametrize("shell", ["sh", "bash"])
def test_ctrl_c_that_ends_the_command_ends_the_calling_script(tmp_path, module_env, shell):
    # Without korvex, Ctrl-C would reach the whole job, the script's shell included.
    korvex = " ".join(f"'{word}'" for word in KORVEX_MAIN)
    script = (f"{korvex} watch results.jsonl --max-spend 100 --interval 20 -- "
              f"sh -c 'echo ready; sleep 30'; echo next")
    run = Terminal.of([shell, "-c", script], tmp_path, module_env)
    run.wait_for("ready")
    time.sleep(0.2)
    run.type(b"\x03")
    assert run.exit_code() == -signal.SIGINT
    assert b"next" not in run.output
