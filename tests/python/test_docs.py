"""Every command and output shown in the README, CONTRIBUTING.md and the pages under docs/.

The language of each fenced block says how it is checked (CONTRIBUTING.md, "The examples in the
documentation", says it for the writers of the pages):

- `console`: `$ ` commands, each followed by exactly what it prints (standard output and error
  together), run as one bash session in a fresh directory holding a copy of examples/, with the
  module under test as `korvex` and nothing of the caller's environment that changes an output;
  git commits as one fixed author at one fixed date, so commit ids are the same on every run.
  Every command succeeds unless the next one is `echo $?`. `…` in an output stands for what
  changes from run to run or is left out: alone on a line, any number of lines; within a line,
  any text on that line.
- `pycon`: doctests, one session per page, in the same kind of directory.
- `yaml`: excerpts of examples/github-actions-korvex.yml; `...` separates runs of lines that
  follow each other in the file.
- `sh`: the repository's scripts and build tools, not run: the scripts exist and take the options
  given, the CMake presets exist, `ctest -R` and `pytest -k` select a test.
- `text`: neither commands nor outputs.

A block in another language or none fails, so that no output is shown unchecked.
"""

import doctest
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from cleared_environment import is_cleared

ROOT = Path(__file__).resolve().parents[2]
PAGES = sorted([ROOT / "README.md", ROOT / "CONTRIBUTING.md", *(ROOT / "docs").glob("*.md")])
WORKFLOW = ROOT / "examples" / "github-actions-korvex.yml"
LANGUAGES = {"console", "pycon", "yaml", "sh", "text"}
ELISION = "…"
# Ends each command's output in the session's output, followed by the command's exit code.
END_MARK = "@@ end of a shown command @@"


def page_name(page):
    return str(page.relative_to(ROOT))


def fenced_blocks(page):
    """(language, first line number of the content, content lines) of each fenced block."""
    blocks = []
    lines = page.read_text(encoding="utf-8").split("\n")
    opening = None
    for number, line in enumerate(lines, 1):
        if not line.startswith("```"):
            continue
        if opening is None:
            opening = (line[3:].strip(), number)
        else:
            language, start = opening
            blocks.append((language, start + 1, lines[start:number - 1]))
            opening = None
    assert opening is None, f"{page_name(page)}:{opening[1]}: a fenced block is never closed"
    return blocks


def blocks_of(language):
    """pytest parameters: each block of that language, named by its page and line."""
    return [pytest.param(page, start, content, id=f"{page_name(page)}:{start}")
            for page in PAGES for found, start, content in fenced_blocks(page)
            if found == language]


def shown_commands(content):
    """(command, shown output) pairs of a console block."""
    shown = []
    lines = iter(content)
    for line in lines:
        if line.startswith("$ "):
            command = line[2:]
            while command.endswith("\\"):
                command += "\n" + next(lines)
            shown.append((command, []))
        else:
            assert shown, f"output before the first command: {line!r}"
            shown[-1][1].append(line)
    return [(command, "".join(line + "\n" for line in output)) for command, output in shown]


def output_pattern(shown):
    """The regular expression of a shown output, with its elisions."""
    parts = []
    for line in shown.split("\n")[:-1]:
        if line == ELISION:
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            parts.append("[^\n]*?".join(map(re.escape, line.split(ELISION))) + "\n")
    return "".join(parts)


def console_environment(tmp_path, module_env):
    """The environment of a console session: the module under test as `korvex`, nothing of the
    caller's that would change an output."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    command = bin_dir / "korvex"
    # What pip writes for the console script.
    command.write_text(f"#!{sys.executable}\nimport sys\nimport korvex\nsys.exit(korvex.main())\n")
    command.chmod(0o755)
    for name in ("home", "tmp"):
        (tmp_path / name).mkdir()
    # git's own variables too, as the sessions commit.
    env = {k: v for k, v in module_env.items() if not (is_cleared(k) or k.startswith("GIT_"))}
    author = {"NAME": "Ada Lovelace", "EMAIL": "ada@example.com", "DATE": "2026-12-01T09:00:00Z"}
    for role in ("AUTHOR", "COMMITTER"):
        env.update({f"GIT_{role}_{key}": value for key, value in author.items()})
    env.update(PATH=f"{bin_dir}{os.pathsep}{env.get('PATH', os.defpath)}", NO_COLOR="1",
               TZ="UTC", LC_ALL="C.UTF-8", KORVEX_HOME=str(tmp_path / "korvex-home"),
               HOME=str(tmp_path / "home"), TMPDIR=str(tmp_path / "tmp"),
               GIT_CONFIG_NOSYSTEM="1")
    return env


def run_session(commands, tmp_path, module_env):
    """Runs the commands in one bash session; (output, exit code) of each."""
    work = tmp_path / "work"
    shutil.copytree(ROOT / "examples", work / "examples")
    script = "".join(f"{command}\n__rc=$?; printf '\\n{END_MARK} %d\\n' $__rc; (exit $__rc)\n"
                     for command in commands)
    done = subprocess.run(["bash", "--noprofile", "--norc", "-c", script], cwd=work,
                          env=console_environment(tmp_path, module_env),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300)
    stream = done.stdout.decode("utf-8", "replace")
    results = []
    for _ in commands:
        end = stream.find(f"\n{END_MARK} ")
        assert end >= 0, f"the session ended early:\n{stream}"
        printed = stream[:end]
        code, _, stream = stream[end + len(END_MARK) + 2:].partition("\n")
        results.append((printed, int(code)))
    return results


@pytest.mark.parametrize("page,start,content", blocks_of("console"))
def test_console_block(page, start, content, tmp_path, module_env):
    shown = shown_commands(content)
    assert shown, "a console block shows at least one command"
    results = run_session([command for command, _ in shown], tmp_path, module_env)
    for index, ((command, output), (printed, code)) in enumerate(zip(shown, results)):
        if not re.fullmatch(output_pattern(output), printed):
            # The whole difference, for the reader of the failure.
            assert printed == output, f"`{command}` printed another output"
        shows_code = index + 1 < len(shown) and shown[index + 1][0] == "echo $?"
        assert code == 0 or shows_code, f"`{command}` exited {code}:\n{printed}"


@pytest.mark.parametrize("page", [page for page in PAGES
                                  if any(block[0] == "pycon" for block in fenced_blocks(page))],
                         ids=page_name)
def test_python_examples(page, tmp_path):
    shutil.copytree(ROOT / "examples", tmp_path / "examples")
    # The page's Python examples at their own line numbers, everything else blanked out.
    lines = [""] * len(page.read_text(encoding="utf-8").split("\n"))
    for language, start, content in fenced_blocks(page):
        if language == "pycon":
            lines[start - 1:start - 1 + len(content)] = content
    test = doctest.DocTestParser().get_doctest("\n".join(lines), {}, page_name(page),
                                               str(page), 0)
    report = io.StringIO()
    results = doctest.DocTestRunner().run(test, out=report.write)
    assert results.failed == 0, report.getvalue()


@pytest.mark.parametrize("page,start,content", blocks_of("yaml"))
def test_workflow_excerpt(page, start, content):
    workflow = WORKFLOW.read_text(encoding="utf-8").split("\n")
    runs = [[]]
    for line in content:
        if line.strip() == "...":
            runs.append([])
        else:
            runs[-1].append(line)
    position = 0
    for run in filter(None, runs):
        found = next((at for at in range(position, len(workflow) - len(run) + 1)
                      if workflow[at:at + len(run)] == run), None)
        assert found is not None, (f"not in {WORKFLOW.name} (after line {position}):\n"
                                   + "\n".join(run))
        position = found + len(run)


def cpp_test_names():
    names = []
    for source in (ROOT / "tests" / "cpp").rglob("*.cpp"):
        names += [f"{suite}.{name}" for suite, name in re.findall(
            r"^TEST(?:_F|_P)?\((\w+),\s*(\w+)\)", source.read_text(encoding="utf-8"), re.M)]
    return names


def check_shown_build_command(words):
    """One command of an `sh` block, as far as it can be checked without running it."""
    program = words[0]
    path = ROOT / program
    if re.fullmatch(r"(scripts|bench)/[\w.-]+", program):
        assert path.is_file(), f"{program} does not exist"
        source = path.read_text(encoding="utf-8")
        for option in (word.partition("=")[0] for word in words if word.startswith("--")):
            assert re.search(rf"{re.escape(option)}\b", source), f"{program} takes no {option}"
    elif program == "cmake":
        presets = json.loads((ROOT / "CMakePresets.json").read_text(encoding="utf-8"))
        named = {preset["name"] for kind in ("configurePresets", "buildPresets")
                 for preset in presets.get(kind, [])}
        for index, word in enumerate(words):
            if word == "--preset":
                assert words[index + 1] in named, f"no CMake preset {words[index + 1]}"
    elif program == "ctest":
        expression = words[words.index("-R") + 1]
        assert any(re.search(expression, name) for name in cpp_test_names()), (
            f"ctest -R {expression} selects no test")
    elif words[:3] == ["python3", "-m", "pytest"]:
        files = [ROOT / word for word in words if word.startswith("tests/")]
        assert files and all(file.is_file() for file in files), words
        if "-k" in words:
            keyword = words[words.index("-k") + 1]
            assert any(re.search(rf"^def test_\w*{re.escape(keyword)}", file.read_text(), re.M)
                       for file in files), f"pytest -k {keyword} selects no test"
    else:
        pytest.fail(f"`{shlex.join(words)}`: an sh block shows the repository's scripts and build "
                    "tools only; show other commands in a console block, with their output")


def program_words(words):
    """The words of a command from its program on: without `env -u NAME` and NAME=VALUE."""
    if words[:1] == ["env"]:
        words = words[1:]
        while words[:1] == ["-u"]:
            words = words[2:]
    while words and re.fullmatch(r"\w+=.*", words[0]):
        words = words[1:]
    return words


@pytest.mark.parametrize("page,start,content", blocks_of("sh"))
def test_build_and_test_commands(page, start, content):
    for line in "\n".join(content).replace("\\\n", " ").split("\n"):
        command = []
        for word in [*shlex.split(line, comments=True), "&&"]:
            if word not in ("&&", "||", ";", "|"):
                command.append(word)
            elif command:
                check_shown_build_command(program_words(command))
                command = []


def test_wheel_names_carry_the_projects_version():
    version = re.search(r"^project\(korvex VERSION ([0-9.]+)",
                        (ROOT / "CMakeLists.txt").read_text(encoding="utf-8"), re.M).group(1)
    for page in PAGES:
        for shown in re.findall(r"korvex-([0-9][0-9.]*[0-9])-cp39", page.read_text("utf-8")):
            assert shown == version, f"{page_name(page)} shows a wheel of version {shown}"


@pytest.mark.parametrize("page", PAGES, ids=page_name)
def test_blocks_links_and_paths(page):
    text = page.read_text(encoding="utf-8")
    for language, start, _ in fenced_blocks(page):
        assert language in LANGUAGES, (
            f"{page_name(page)}:{start - 1}: a block in {language or 'no language'}; "
            f"use one of {sorted(LANGUAGES)}")
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if not re.match(r"[a-z]+:", target):
            assert (page.parent / target.partition("#")[0]).exists(), f"broken link {target}"
    for path in re.findall(r"\b((?:scripts|bench)/[\w.-]*\w)", text):
        assert (ROOT / path).exists(), f"{page_name(page)} names {path}, which does not exist"


def test_layout_lists_existing_paths():
    text = (ROOT / "CONTRIBUTING.md").read_text(encoding="utf-8")
    layout = text[text.index("## Layout"):]
    tree = layout[layout.index("```text\n") + 8:layout.index("\n```", layout.index("```text"))]
    listed = [line.split()[0] for line in tree.split("\n") if line and not line[0].isspace()]
    assert listed
    for path in listed:
        assert (ROOT / path).exists(), f"the layout lists {path}, which does not exist"
