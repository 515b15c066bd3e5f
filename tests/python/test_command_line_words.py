"""Every word of the command line reaches the command unchanged, end to end."""

import json
import subprocess
import sys

import pytest

import korvex

# A wrapped command that writes the words it was given, one JSON list, to argv.json.
CHILD = "import json, sys; json.dump(sys.argv[1:], open('argv.json', 'w'))"


@pytest.mark.parametrize("child_words", [
    ['["a", "b"]'],
    ["[]"],
    ["[a,b]", "a,b", "++", "-", "--", "--x", "-h", "", "x=y"],
])
def test_watch_hands_the_wrapped_command_every_word_as_typed(child_words, tmp_path, capfd):
    (tmp_path / "r.jsonl").write_text("")
    code = korvex.run_cli(["korvex", "watch", "r.jsonl", "--max-spend", "1", "--",
                           sys.executable, "-c", CHILD, *child_words])
    capfd.readouterr()
    assert code == 0
    assert json.loads((tmp_path / "argv.json").read_text()) == child_words


@pytest.mark.parametrize("args, message", [
    # A program word in brackets is the program's name, not a list of words.
    (["watch", "r.jsonl", "--max-spend", "1", "--", "[]"],
     'Failed to start "[]": No such file or directory (os error 2)\n'),
    (["analyze", "r.json", "[]"], "Error: File not found: []\n"),
    (["analyze", "r.json", "++"], "Error: File not found: ++\n"),
])
def test_bracketed_and_terminator_like_words_are_paths(args, message, tmp_path, capfd):
    (tmp_path / "r.json").write_text("[]")
    (tmp_path / "r.jsonl").write_text("")
    code = korvex.run_cli(["korvex", *args])
    assert (code, capfd.readouterr().err) == (1, message)


def test_an_empty_status_file_value_is_not_the_next_word(tmp_path, capfd):
    (tmp_path / "r.jsonl").write_text("")
    code = korvex.run_cli(["korvex", "watch", "r.jsonl", "--max-spend", "100", "--status-file=",
                           "--", sys.executable, "-c", "pass"])
    err = capfd.readouterr().err
    assert code == 0
    assert not (tmp_path / "--").exists()
    assert "Could not write status file : No such file or directory (os error 2)\n" in err


@pytest.mark.parametrize("word", [b"\xff", b"caf\xe9.json", b"\xed\xa0\x80"])
def test_console_script_refuses_words_that_are_not_utf8_as_a_usage_error(word, module_env):
    script = "import sys, korvex; sys.exit(korvex.main())"
    result = subprocess.run([sys.executable.encode(), b"-c", script.encode(), b"analyze", word],
                            env=module_env, capture_output=True, timeout=60)
    assert (result.returncode, result.stdout) == (2, b"")
    assert result.stderr == (b"Invalid UTF-8 was detected in one or more arguments\n"
                             b"Run with --help for more information.\n")


def test_console_script_passes_utf8_words_byte_for_byte(module_env, tmp_path):
    script = "import sys, korvex; sys.exit(korvex.main())"
    result = subprocess.run([sys.executable.encode(), b"-c", script.encode(), b"analyze",
                             "café-[1,2].json".encode()],
                            env=module_env, capture_output=True, timeout=60, cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr == "Error: File not found: café-[1,2].json\n".encode()
