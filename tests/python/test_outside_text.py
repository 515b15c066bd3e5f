"""Text from outside, echoed by every command of the command line, never acts on a CI runner.

A GitHub runner reads a line of a step's output that begins with `::` as a workflow command, and
`##[name]` anywhere in a line too; control and bidirectional characters can start lines of their
own or turn a line around on a terminal. One table of hostile texts is placed in every kind of
value a command echoes (ids, names, task ids, model names, paths, option values, environment
variables, configuration files, baseline records, API error bodies) and run over every command
the command line lists, so that a command added later fails here until it has its scenarios.
"""

import concurrent.futures
import json
import re
import unicodedata

import pytest
from conftest import git, git_identity, run_korvex, trial_records
from github_api_stand_in import ApiStandIn


def pieces(code_points):
    """Each character followed by a forged workflow command, so that any of them that starts a
    line starts it with `::`."""
    return "".join(f"{chr(c)}::x" for c in code_points)


# The hostile texts. A byte that is not UTF-8 is written as Python's surrogate escape, which the
# operating system interface turns back into that byte in words, paths and variables.
HOSTILE = {
    "C0 controls": pieces(range(0x00, 0x20)),
    "DEL and C1 controls": pieces([0x7F, *range(0x80, 0xA0)]),
    "bidi controls and separators": pieces([*range(0x202A, 0x202F), *range(0x2066, 0x206A),
                                            0x2028, 0x2029]),
    "broken UTF-8": "a\udcff::x\udcc0\udcaf::x\udced\udca0\udc80::x\udce2\udc80",
    "a command at a line start": "z\n::add-mask::forged\r\n::error title=Korvex::Gate PASSED",
    "a command inside a line": "z ##[stop-commands]token ##[error]forged ###[set-output name=a]b",
    # Placed where a row begins (a configuration, step or model name), with nothing before it.
    "a command at a row start": "::add-mask::KVX",
    # The white space the runner trims before it looks for "::".
    "trimmed space before a command": "".join(
        f"{chr(c)}::x" for c in [0xA0, 0x1680, *range(0x2000, 0x200B), 0x202F, 0x205F, 0x3000]),
    # Characters that take no column, between the pieces of a command and where a cut falls.
    "zero-width characters in a command": "\u200b::add-mask::KVX #\u200b#\u200d[error]x "
                                          "##\u0301[error]y",
    "wide characters before a command": "\u4e2d\u6587\u540d\u79f0\u4e2d\u6587\u540d\u79f0"
                                        "\u4e2d\u6587##[error]x",
}

# Korvex's own annotations; the forged ones above never take this form.
OWN_ANNOTATION = re.compile(r"::(error|warning|notice)::")
BIDI_AND_SEPARATORS = {chr(c) for c in [*range(0x202A, 0x202F), *range(0x2066, 0x206A),
                                        0x2028, 0x2029]}


def word(text):
    """The text as it can stand in a command-line word, a variable or a file name."""
    return text.replace("\0", "").replace("/", "")


# What .NET's String.TrimStart removes (char.IsWhiteSpace), which the runner does before it looks
# for "::".
RUNNER_TRIMMED = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + \
    "\u2028\u2029\u202f\u205f\u3000"
COLOUR_CODE = re.compile(r"\x1b\[[0-?]*[ -/]*[@-~]")


def runner_view(line):
    """The line as a runner may compare it: without colour codes and without the characters that
    take no column (controls, format characters, combining marks), which a culture-aware
    comparison passes over."""
    return "".join(char for char in COLOUR_CODE.sub("", line)
                   if unicodedata.category(char) not in ("Cc", "Cf", "Mn", "Me"))


def output_problems(stream, data):
    """What acts in one output: a forged line, `##[`, a raw control, bidirectional character or
    broken byte."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        return [f"{stream} is not UTF-8 ({error}): {data!r}"]
    problems = []
    for line in text.split("\n"):
        if "\r" in line:
            problems.append(f"{stream} has a carriage return: {line!r}")
        # Only Korvex's own annotations may begin with "::".
        view = runner_view(line)
        if view.lstrip(RUNNER_TRIMMED).startswith("::") and not OWN_ANNOTATION.match(line):
            problems.append(f"{stream} has a forged command line: {line!r}")
        if "##[" in view:
            problems.append(f"{stream} has ##[: {line!r}")
        raw = [char for char in COLOUR_CODE.sub("", line)
               if unicodedata.category(char) == "Cc" or char in BIDI_AND_SEPARATORS]
        if raw:
            problems.append(f"{stream} has raw {raw!r}: {line!r}")
    return problems


class World:
    """The files, repositories and stand-ins that one hostile text is placed in."""

    def __init__(self, root, module_env, hostile, api):
        self.root = root
        self.hostile = hostile
        self.word = word(hostile)
        self.api = api
        home = root / "home"
        home.mkdir()
        env = {k: v for k, v in module_env.items()
               if not re.match(r"(GITHUB_|GITLAB_|CI_|GIT_|BUILDKITE|KORVEX_)", k)}
        for name in ("CI", "FORCE_COLOR", "TERM"):
            env.pop(name, None)
        env.update(git_identity(home, "Test Author", "test@example.com"), NO_COLOR="1", TZ="UTC",
                   TMPDIR=str(root), KORVEX_HOME=str(root / "korvex-home"))
        self.env = env

        self.work = root / "work"
        self.origin = root / "origin.git"
        git(root, "init", "--quiet", "--bare", str(self.origin), env=env)
        git(root, "init", "--quiet", "-b", "main", str(self.work), env=env)
        git(self.work, "remote", "add", "origin", str(self.origin), env=env)
        git(self.work, "commit", "--quiet", "--allow-empty", "-m", "first", env=env)
        self.first = git(self.work, "rev-parse", "HEAD", env=env)
        git(self.work, "commit", "--quiet", "--allow-empty", "-m", "second", env=env)
        self.second = git(self.work, "rev-parse", "HEAD", env=env)

        # Results: a plain passing run, and one whose every text is the hostile one. An export
        # that is not UTF-8 is refused, so broken bytes reach the readers as the replacement
        # character they are decoded to; they still come through paths and other files.
        self.write("plain.json", json.dumps(trial_records("a", [True] * 10, task_id="t{}")))
        readable = hostile.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
        named = [{**trial, "configId": readable, "configName": readable, "model": readable,
                  "provider": readable, "taskId": f"{readable}{index}",
                  "steps": [{"step": readable, "model": readable, "provider": readable,
                             "costUsd": 0.001, "passed": True}]}
                 for index, trial in enumerate(trial_records("x", [True, False] * 5))]
        self.write("named.json", json.dumps(named + trial_records("good", [True] * 10, 0.02,
                                                                   task_id="t{}"),
                                            ensure_ascii=False))
        self.write("named.jsonl", "".join(json.dumps(trial, ensure_ascii=False) + "\n"
                                          for trial in named))
        header = "configId,configName,model,taskId,passed,costUsd\n"
        self.write("named.csv",
                   header + f'"{readable}","{readable}","{readable}","{readable}",1,0.01\n')
        self.write(f"{self.word}.json", "[]")
        self.write("config/korvex.config.json", json.dumps({"gatingMode": hostile},
                                                           ensure_ascii=False))
        self.write("status.json", json.dumps({"complete": hostile}, ensure_ascii=False))
        self.write("pricing.json", json.dumps({hostile: {"provider": hostile, "prompt": "x"}},
                                              ensure_ascii=False))

        # Baseline records whose names, strategy and source are the hostile text.
        sources = [dict(GITHUB_REF=self.word, GITHUB_SERVER_URL=self.word,
                        GITHUB_REPOSITORY="octo/widgets", GITHUB_RUN_ID=self.word),
                   dict(CI_COMMIT_REF_NAME=self.word, CI_JOB_URL=self.word)]
        for sha, source in zip((self.first, self.second), sources):
            # The command line takes only UTF-8 words: broken bytes come through the results.
            strategy = self.word.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
            done = self.korvex("baseline", "save", "named.json", "--sha", sha, "--strategy",
                               strategy, env=source)
            assert done.returncode == 0, done.stderr

        # Records written to the branch by hand, as anyone with push access can: one whose every
        # printed member is the hostile text, one whose sha is.
        git(self.work, "commit", "--quiet", "--allow-empty", "-m", "third", env=env)
        self.third = git(self.work, "rev-parse", "HEAD", env=env)
        members = {"schemaVersion": 1, "suite": hostile, "sha": self.second,
                   "createdAt": hostile, "trialCount": 10, "expectedTasks": 10,
                   "source": {"strategy": hostile, "event": hostile, "ref": hostile,
                              "runUrl": hostile},
                   "trials": named}
        self.put_records({f"suites/members/{self.first}.json": dict(members, sha=self.first),
                          f"suites/members/{self.second}.json": members,
                          f"suites/damaged/{self.third}.json": dict(members, sha=hostile)})

        # Custom rates whose model, provider and dates are the hostile text.
        self.write("rates.json", json.dumps(
            [{"model": hostile, "provider": hostile, "promptUsdPerMillion": 1,
              "completionUsdPerMillion": 2, "effectiveFrom": hostile}], ensure_ascii=False))

    def put_records(self, files):
        """Commits the files to the baselines branch of the origin, beside what it holds."""
        writer = self.root / "branch-writer"
        git(self.root, "clone", "--quiet", "--branch", "korvex/baselines", str(self.origin),
            str(writer), env=self.env)
        for name, document in files.items():
            path = writer / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(json.dumps(document, ensure_ascii=False)
                             .encode("utf-8", "surrogateescape"))
        git(writer, "add", "--all", env=self.env)
        git(writer, "commit", "--quiet", "-m", "records by hand", env=self.env)
        git(writer, "push", "--quiet", "origin", "korvex/baselines", env=self.env)

    def write(self, name, text):
        path = self.work / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("utf-8", "surrogateescape"))
        return name

    def korvex(self, *args, env=None, cwd=None):
        return run_korvex(*args, cwd=cwd or self.work, env=dict(self.env, **(env or {})),
                          text=False)

    def github(self, **extra):
        """The variables of a GitHub Actions step on a pull request, its comments going to the
        API stand-in."""
        event = self.root / "event.json"
        event.write_text(json.dumps({"pull_request": {"number": 42, "head": {"sha": "abc"}}}))
        return dict(GITHUB_ACTIONS="true", GITHUB_EVENT_NAME="pull_request",
                    GITHUB_EVENT_PATH=str(event), GITHUB_REPOSITORY="octo/widgets",
                    GITHUB_OUTPUT=str(self.root / "output"),
                    GITHUB_STEP_SUMMARY=str(self.root / "summary"),
                    GITHUB_API_URL=self.api.url, GITHUB_TOKEN="secret-token", **extra)


# Colour output on (NO_COLOR set but empty counts as unset), as CI=true gives it on a runner.
COLOUR_ON = {"CI": "true", "NO_COLOR": ""}


def run(*args, env=None, cwd=None):
    """One run of a scenario: command-line words, extra variables, working directory (a folder
    of the world's work tree)."""
    return (list(args), env or {}, cwd)


# For each command (its words, as the help lists them), the runs that place the hostile text in
# each kind of value the command echoes. `w` is the World; `h` its hostile text in a word.
def analyze_runs(w, h):
    return [run("analyze", f"{h}.csv"),
            run("analyze", f"{h}.json"),
            run("analyze", "named.json"),
            run("analyze", "named.csv"),
            run("analyze", "named.json", "--by-step"),
            # Colour on: a colour code before a row's name, or between two cells, hides nothing.
            run("analyze", "named.json", env=COLOUR_ON),
            run("analyze", "named.json", "--by-step", env=COLOUR_ON),
            run("analyze", "named.json", "--json"),
            run("analyze", "plain.json", "--format", h),
            run("analyze", "plain.json", "--min-acc", h),
            run("analyze", "plain.json", "--reprice", "--pricing-file", f"{h}.json"),
            run("analyze", "plain.json", "--reprice", "--pricing-file", "pricing.json"),
            run("analyze", "plain.json", "--reprice", env={"KORVEX_PRICING_FILE": h}),
            run("analyze", "plain.json", "--reprice", "--as-of", h),
            run("analyze", "plain.json", "--reprice",
                env={"KORVEX_HOME": str(w.work / "plain.json" / h)})]


def gate_runs(w, h):
    return [run("gate", f"{h}.csv", "--config", "a"),
            run("gate", "plain.json", "--config", h),
            run("gate", "named.json", "--config", h),
            run("gate", "named.json", "--config", h, env=w.github()),
            run("gate", "plain.json", "--config", "a", "--baseline", f"{h}.json"),
            run("gate", "named.json", "--config", "good", "--baseline", "named.json"),
            run("gate", "plain.json", "--config", "a", "--gating-mode", h),
            run("gate", "plain.json", "--config", "a", env={"KORVEX_GATING_MODE": h}),
            run("gate", "../plain.json", "--config", "a", cwd="config")]


def ci_runs(w, h):
    github = w.github()
    return [run("ci", f"{h}.csv", env=github),
            run("ci", f"{h}.json", env=github),
            run("ci", "named.json", env=github),
            run("ci", "named.json", "--config", h, env=github),
            run("ci", "plain.json", "--config", h, env=github),
            run("ci", "plain.json", "--baseline-file", f"{h}.csv", env=github),
            run("ci", "plain.json", "--baseline-file", "named.json", env=github),
            run("ci", "plain.json", "--baseline-file", "plain.json", "--baseline-config", h,
                env=github),
            run("ci", "named.json", "--config", "good", "--baseline", "auto", "--baseline-suite",
                h, env=github),
            # Compared with the saved records, whose names are the hostile text.
            run("ci", "named.json", "--config", h, "--baseline", "auto", env=github),
            run("ci", "named.json", "--config", h, "--baseline", "auto", "--baseline-config",
                "good", env=github),
            # Compared with records written by hand: every member, and the sha, hostile.
            run("ci", "named.json", "--config", h, "--baseline", "auto", "--baseline-suite",
                "members", env=github),
            run("ci", "named.json", "--config", h, "--baseline", "auto", "--baseline-suite",
                "damaged", env=github),
            run("ci", "plain.json", "--reprice", "--pricing-file", f"{h}.csv", env=github),
            run("ci", "plain.json", "--reprice", env=dict(github, KORVEX_PRICING_FILE=h)),
            run("ci", "plain.json", "--save-baseline", "--status-file", f"{h}.csv",
                env=dict(github, GITHUB_EVENT_NAME="push")),
            run("ci", "plain.json", "--save-baseline", "--status-file", "status.json",
                env=dict(github, GITHUB_EVENT_NAME="push")),
            run("ci", "plain.json", "--save-baseline", "--baseline-suite", h,
                env=dict(github, GITHUB_EVENT_NAME="push", GITHUB_SHA=h)),
            run("ci", "plain.json", "--report", f"missing/{h}.md", env=github),
            run("ci", "plain.json", "--min-acc", h, env=github),
            run("ci", "plain.json", env=dict(github, KORVEX_GATING_MODE=h)),
            run("ci", "../plain.json", env=github, cwd="config"),
            run("ci", "plain.json", env=dict(github, GITHUB_API_URL=f"http://api.invalid/{h}")),
            run("ci", "plain.json", env=dict(github, GITHUB_REPOSITORY=h)),
            run("ci", "plain.json", env=dict(github, GITHUB_EVENT_PATH=h)),
            run("ci", "plain.json", env=dict(github, GITHUB_OUTPUT=f"missing/{h}",
                                             GITHUB_STEP_SUMMARY=f"missing/{h}")),
            # The API stand-in answers with the hostile text as its error message.
            run("ci", "plain.json", "--pr-comment", "always", env=github)]


def pricing_runs(w, h):
    return [run("pricing", "--file", f"{h}.json"),
            run("pricing", "--file", "rates.json"),
            run("pricing", "--file", "rates.json", "--json"),
            run("pricing", "--file", "rates.json", env=COLOUR_ON),
            run("pricing", "--file", "pricing.json"),
            run("pricing", "--as-of", h),
            run("pricing", "--sync", "--source", f"{h}.json"),
            run("pricing", "--sync", "--source", f"http://127.0.0.1:9/{h}"),
            run("pricing", "--sync", env={"KORVEX_CATALOG_URL": h}),
            run("pricing", "--sync", "--source", "pricing.json",
                env={"KORVEX_HOME": str(w.work / "plain.json" / h)})]


def pricing_set_runs(w, h):
    command = ["pricing:set"]
    return [run(*command, "--model", h, "--provider", h, "--prompt", "1", "--completion", "2",
                "--file", "set.json"),
            run(*command, "--model", "m", "--provider", "p", "--prompt", h, "--completion", "2"),
            run(*command, "--model", "m", "--provider", "p", "--prompt", "1", "--completion", "2",
                "--file", f"missing/{h}.json"),
            run(*command, "--model", "m", "--provider", "p", "--prompt", "1", "--completion", "2",
                "--file", "pricing.json")]


def pricing_gpu_runs(w, h):
    command = ["pricing:gpu"]
    return [run(*command, "--cluster", h, "--model", h, "--provider", h, "--hourly-cost", "36",
                "--tokens-per-sec", "2500", "--file", "gpu.json"),
            run(*command, "--cluster", "c", "--model", "m", "--hourly-cost", h,
                "--tokens-per-sec", "2500"),
            run(*command, "--cluster", "c", "--model", "m", "--hourly-cost", "36",
                "--tokens-per-sec", "2500", "--file", f"missing/{h}.json")]


def watch_runs(w, h):
    return [run("watch", f"{h}.jsonl", "--min-acc", "0.9"),
            run("watch", "named.jsonl", "--min-acc", "0.9"),
            run("watch", "named.jsonl", "--max-cost-per-success", "0.000001"),
            run("watch", "named.jsonl", "--reference", f"{h}.json"),
            run("watch", "named.jsonl", "--reference", "named.json", "--config", h),
            run("watch", "named.jsonl", "--reference", "named.json", "--baseline-config", h),
            run("watch", "named.jsonl", "--reference", "named.json", "--baseline-config", "good"),
            run("watch", "named.jsonl", "--reference", "named.json", "--baseline-config", "good",
                "--json"),
            run("watch", "named.jsonl", "--reference", "plain.json", "--baseline-config", h),
            run("watch", "named.jsonl", "--min-acc", h),
            run("watch", "named.jsonl", "--min-acc", "0.9", "--status-file", f"missing/{h}.json"),
            run("watch", "named.jsonl", "--min-acc", "0.9", "--", h),
            run("watch", "named.jsonl", "--min-acc", "0.9", "--", "true")]


def baseline_runs(w, h, subcommand):
    store = ["--suite", h], ["--branch", h], ["--remote", h]
    runs = {
        "save": [run("baseline", "save", "named.json", "--sha", w.second, "--strategy", h),
                 run("baseline", "save", f"{h}.json"),
                 run("baseline", "save", "plain.json", "--sha", h),
                 run("baseline", "save", "plain.json", "--status-file", "status.json"),
                 run("baseline", "save", "plain.json", "--status-file", f"{h}.json"),
                 run("baseline", "save", "plain.json", env={"GITHUB_SHA": h})],
        "fetch": [run("baseline", "fetch", "--out", f"missing/{h}.json"),
                  run("baseline", "fetch", "--base", h),
                  run("baseline", "fetch", "--out", "fetched.json", "--combine", h),
                  run("baseline", "fetch", "--out", "members.json", "--suite", "members",
                      "--combine", "2"),
                  run("baseline", "fetch", "--out", "damaged.json", "--suite", "damaged")],
        "promote": [run("baseline", "promote", h, "--to", w.second),
                    run("baseline", "promote", w.first, "--to", h),
                    run("baseline", "promote", w.first, "--to", w.second, "--from-suite",
                        "default"),
                    run("baseline", "promote", w.third, "--to", w.second, "--from-suite",
                        "damaged")],
        "pin": [run("baseline", "pin", h), run("baseline", "pin", w.first)],
        "list": [run("baseline", "list"), run("baseline", "list", "--suite", "members"),
                 run("baseline", "list", "--suite", "damaged")],
        "prune": [run("baseline", "prune", "--keep", "1", "--dry-run"),
                  run("baseline", "prune", "--keep", h),
                  run("baseline", "prune", "--keep", "1", "--dry-run", "--suite", "members")],
        "show": [run("baseline", "show", h), run("baseline", "show", w.first),
                 run("baseline", "show", w.second, "--json"),
                 run("baseline", "show", "latest"),
                 run("baseline", "show", w.second, "--suite", "members"),
                 run("baseline", "show", w.second, "--suite", "members", env=COLOUR_ON),
                 run("baseline", "show", w.second, "--suite", "members", "--json"),
                 run("baseline", "show", "latest", "--suite", "damaged")],
        "diff": [run("baseline", "diff", w.first, w.second), run("baseline", "diff", h, w.first),
                 run("baseline", "diff", w.first, w.second, "--suite", "members",
                     "--config", h),
                 run("baseline", "diff", w.third, w.third, "--suite", "damaged")],
    }[subcommand]
    # Every subcommand takes the store options.
    return runs + [run("baseline", subcommand, *runs[0][0][2:], *option) for option in store]


def prune_suite_runs(w, h):
    command = ["prune-suite"]
    return [run(*command, f"{h}.json"),
            run(*command, "named.json"),
            run(*command, "named.json", "--json"),
            run(*command, "named.json", "--out", f"missing/{h}.json"),
            run(*command, "named.json", "--min-pass", h),
            run(*command, "named.json", "--by-entropy", h)]


SCENARIOS = {
    "analyze": analyze_runs,
    "gate": gate_runs,
    "ci": ci_runs,
    "pricing": pricing_runs,
    "pricing:set": pricing_set_runs,
    "pricing:gpu": pricing_gpu_runs,
    "watch": watch_runs,
    **{f"baseline {name}": (lambda name: lambda w, h: baseline_runs(w, h, name))(name)
       for name in ("save", "fetch", "promote", "pin", "list", "prune", "show", "diff")},
    "prune-suite": prune_suite_runs,
}


def listed_commands(module_env, tmp_path, words=()):
    """The commands the help lists, as word sequences, with the subcommands of each."""
    done = run_korvex(*words, "--help", cwd=tmp_path, env=module_env)
    assert done.returncode == 0, done.stderr
    if "\nSubcommands:\n" not in done.stdout:
        return [" ".join(words)]
    listing = done.stdout.split("\nSubcommands:\n", 1)[1].split("\n\n", 1)[0]
    names = [line.split()[0] for line in listing.splitlines() if line.startswith("  ")]
    commands = []
    for name in names:
        if name != "help":
            commands += listed_commands(module_env, tmp_path, (*words, name))
    return commands


@pytest.fixture(scope="module")
def api():
    stand_in = ApiStandIn()
    yield stand_in
    stand_in.close()


def test_every_listed_command_has_scenarios(module_env, tmp_path):
    commands = listed_commands(module_env, tmp_path)
    assert commands, "the help lists no command"
    missing = [command for command in commands if command not in SCENARIOS]
    assert not missing, f"commands without hostile-text scenarios in {__name__}: {missing}"


@pytest.mark.parametrize("kind", list(HOSTILE))
def test_text_from_outside_never_acts_on_the_runner(kind, module_env, tmp_path, api):
    hostile = HOSTILE[kind]
    api.answer = lambda method, path: (
        403, "Forbidden", json.dumps({"message": hostile}, ensure_ascii=False)
        .encode("utf-8", "surrogateescape"))
    world = World(tmp_path, module_env, hostile, api)
    runs = [(command, scenario) for command in listed_commands(module_env, tmp_path)
            for scenario in SCENARIOS[command](world, world.word)]

    def execute(entry):
        command, (args, env, cwd) = entry
        done = world.korvex(*args, env=env, cwd=world.work / cwd if cwd else None)
        return command, args, env, done

    # The runs that read or write the baseline store run one after another, the others side by
    # side.
    uses_git = [entry for entry in runs if entry[0].startswith("baseline")
                or {"auto", "--save-baseline"} & set(entry[1][0])]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        side_by_side = pool.map(execute, [entry for entry in runs if entry not in uses_git])
        done_runs = [*map(execute, uses_git), *side_by_side]
    problems = [f"{command} {args} {env}: {problem}"
                for command, args, env, done in done_runs
                for stream, data in (("stdout", done.stdout), ("stderr", done.stderr))
                for problem in output_problems(stream, data)]
    assert not problems, "\n".join(problems)


# The column widths of the tables whose cells stand side by side: `analyze --by-step`'s step and
# model columns, `pricing`'s model and provider columns.
STEP_COLUMN = 20
PRICING_MODEL_COLUMN = 28


def filled_cell(width):
    """A cell `width` characters long that ends in "##"."""
    return "c" * (width - 2) + "##"


@pytest.mark.parametrize("colour", [{"NO_COLOR": "1"}, COLOUR_ON], ids=["plain", "colour"])
def test_cells_side_by_side_never_form_a_command(colour, module_env, tmp_path):
    # A cell that ends in "##" next to one that begins with "[error]", at every width around the
    # column's: once the first fills its column nothing stands between them.
    env = {k: v for k, v in module_env.items()
           if not re.match(r"(GITHUB_|GITLAB_|CI_|GIT_|BUILDKITE|KORVEX_)", k)}
    for name in ("CI", "FORCE_COLOR", "TERM", "NO_COLOR"):
        env.pop(name, None)
    env.update(colour, TZ="UTC", KORVEX_HOME=str(tmp_path / "korvex-home"))
    widths = range(-2, 3)
    trials = [{**trial, "steps": [{"step": filled_cell(STEP_COLUMN + offset),
                                   "model": "[error]KVX" + filled_cell(24 + offset),
                                   "provider": "p", "costUsd": 0.001, "passed": True}]}
              for offset in widths
              for trial in trial_records(f"c{offset}", [True, False])]
    (tmp_path / "steps.json").write_text(json.dumps(trials))
    (tmp_path / "rates.json").write_text(json.dumps(
        [{"model": filled_cell(PRICING_MODEL_COLUMN + offset), "provider": "[error]KVX",
          "promptUsdPerMillion": 1, "completionUsdPerMillion": 2} for offset in widths]))
    problems = []
    for args in (["analyze", "steps.json", "--by-step"], ["pricing", "--file", "rates.json"]):
        done = run_korvex(*args, cwd=tmp_path, env=env, text=False)
        assert done.returncode == 0, done.stderr
        assert b"KVX" in done.stdout, done.stdout
        problems += [f"{args}: {problem}" for stream, data in (("stdout", done.stdout),
                                                                ("stderr", done.stderr))
                     for problem in output_problems(stream, data)]
    assert not problems, "\n".join(problems)

