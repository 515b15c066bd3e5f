"""Checks an installed korvex wheel the way a team's CI uses it.

Run by scripts/test-wheel with the Python of a fresh virtual environment into which only the
wheel was installed, from an empty working directory, with no build tree on any path:

    VENV/bin/python tests/wheel/installed_wheel_check.py REPOSITORY_ROOT

It checks that the module is the environment's korvex.abi3.so with its type stubs beside it,
that every shared library that importing and using it maps into the process is one from the
wheel's korvex.libs/ or a system library that every manylinux system has (glibc's, libstdc++,
libgcc, zlib), then runs the README's quick start with the installed `korvex` command and the
Python API, and one `korvex ci` run in a simulated GitHub Actions pull request against a
loopback stand-in for the GitHub REST API. Then HTTPS, against a loopback server whose
certificate an authority made here signed: trusted through SSL_CERT_FILE, and as a system bundle
found only at a Fedora and RHEL path (the well-known places looked for under a temporary root,
KORVEX_TEST_CERT_ROOT), each `korvex pricing --sync` succeeds and one `korvex ci` comment is
posted; with no store at all the sync fails with Korvex's message naming the places and the
variables; and a broken OpenSSL configuration file (OPENSSL_CONF) changes nothing. Prints one
line per check; exits 1 on the first failure.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from pathlib import Path

ROOT = Path(sys.argv[1]).resolve()
# The loopback GitHub API stand-in is the one the pytest suite uses; appended, so that nothing
# there can shadow the installed module.
sys.path.append(str(ROOT / "tests" / "python"))
from cleared_environment import is_cleared  # noqa: E402
from github_api_stand_in import ApiStandIn  # noqa: E402
from https_fixtures import (BROKEN_OPENSSL_CONFIGURATION, COMMENTED, SYNCED,  # noqa: E402
                            CertificateAuthority, feed_and_comments, no_store_message,
                            openssl_program, place, without_store_variables)

ENVIRONMENT = Path(sys.prefix).resolve()
COMMAND = Path(sysconfig.get_path("scripts")) / "korvex"
MARKER = "<!-- korvex-gate-report -->"
# The libraries auditwheel leaves to the system: glibc's, the C++ and GCC runtimes, and zlib,
# which the manylinux policies list as present on every compliant system.
SYSTEM_LIBRARIES = re.compile(
    r"^(ld-linux-x86-64|libc|libm|libmvec|libdl|librt|libpthread|libresolv|libutil|libanl|"
    r"libnss_\w+|libstdc\+\+|libgcc_s|libz)\.so")


def check(condition, message):
    if not condition:
        sys.exit(f"installed wheel: FAILED: {message}")


def passed(message):
    print(f"installed wheel: {message}")


def clean_environment(home):
    """The caller's environment without CI, colour, Korvex's own or Python path variables."""
    env = {k: v for k, v in os.environ.items() if not (is_cleared(k) or k.startswith("PYTHON"))}
    env.update(NO_COLOR="1", TZ="UTC", KORVEX_HOME=str(home))
    return env


def run(args, env, cwd):
    return subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)


def loaded_objects():
    """The files of the shared objects mapped into this process."""
    loaded = set()
    for line in Path("/proc/self/maps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and ".so" in fields[5]:
            loaded.add(Path(fields[5]).resolve())
    return loaded


def check_module_location(module):
    check(ENVIRONMENT in module.parents, f"korvex imported from {module}, not from {ENVIRONMENT}")
    for entry in sys.path:
        check(not (entry and (ROOT / "build") in Path(entry).resolve().parents),
              f"a build tree is on sys.path: {entry}")
    check(COMMAND.is_file(), f"the console script {COMMAND} is missing")
    # The type stubs for editors and type checkers: korvex/__init__.pyi and korvex/py.typed beside
    # the extension module, which `import korvex` still loads (a korvex/ directory without
    # __init__.py never wins over a module of the same name).
    check(module.name == "korvex.abi3.so",
          f"korvex imported from {module}, not from the korvex.abi3.so its stubs belong beside")
    for stub in ("__init__.pyi", "py.typed"):
        check((module.parent / "korvex" / stub).is_file(),
              f"the wheel lacks its type stubs: no {module.parent / 'korvex' / stub}")
    passed(f"module {module.relative_to(ENVIRONMENT)}, command {COMMAND.relative_to(ENVIRONMENT)}")


def check_loaded_libraries(korvex, module, before):
    """What the module mapped into this process, on import and while reading an export."""
    korvex.load_trials([str(ROOT / "examples" / "agent-trials.json")])
    libs = module.parent / "korvex.libs"
    bundled = 0
    for path in sorted(loaded_objects() - before - {module}):
        if path.parent == libs:
            bundled += 1
        else:
            check(SYSTEM_LIBRARIES.match(path.name), f"{path} is loaded from outside the wheel")
    check(bundled > 0, f"no library was loaded from {libs}")
    passed(f"{bundled} libraries loaded from korvex.libs/, none from elsewhere but the system's")


def check_quick_start(work):
    """`korvex analyze examples/promptfoo-results.json` prints the README's report exactly."""
    shutil.copytree(ROOT / "examples", work / "examples")
    golden = ROOT / "tests" / "golden" / "analyze" / "promptfoo-report"
    args = (golden / "args").read_text().splitlines()
    done = run([str(COMMAND), *args], clean_environment(work / "home"), work)
    check(done.returncode == int((golden / "code").read_text()), done.stderr.decode())
    check(done.stdout == (golden / "stdout").read_bytes(), "analyze printed another report:\n"
          + done.stdout.decode())
    check(done.stderr == (golden / "stderr").read_bytes(), done.stderr.decode())

    script = ("import korvex\n"
              "trials = korvex.load_trials(['examples/agent-trials.json'])\n"
              "result = korvex.ParetoOptimizer(trials).compute()\n"
              "print(result.sweet_spot.config_id, [m.config_id for m in result.frontier])\n")
    done = run([sys.executable, "-c", script], clean_environment(work / "home"), work)
    check(done.stdout == b"agent-routed ['agent-haiku', 'agent-routed', 'agent-sonnet']\n",
          done.stdout.decode() + done.stderr.decode())
    passed("quick start: korvex analyze and the Python example print what the README shows")


def run_ci(work, api, env):
    """The README's `korvex ci` example in a pull-request run that comments on `api`."""
    event = work / "event.json"
    event.write_text(json.dumps({"pull_request": {"number": 42, "head": {"sha": "abc"}}}))
    env = dict(env)
    env.update(GITHUB_ACTIONS="true", GITHUB_EVENT_NAME="pull_request",
               GITHUB_EVENT_PATH=str(event), GITHUB_REPOSITORY="octo/widgets",
               GITHUB_OUTPUT=str(work / "github-output"),
               GITHUB_STEP_SUMMARY=str(work / "step-summary"),
               GITHUB_API_URL=api.url, GITHUB_TOKEN="secret-token")
    return run([str(COMMAND), "ci", "examples/support-evals.csv",
                "--config", "triage-gpt-4.1-mini",
                "--baseline-file", "examples/support-evals-baseline.csv",
                "--report", "gate.md"], env, work)


def check_ci_run(work):
    """The README's `korvex ci` example in a pull-request run, commenting on the stand-in."""
    api = ApiStandIn()
    # No comment exists yet, so the run lists the comments and then creates one.
    api.answer = feed_and_comments
    try:
        done = run_ci(work, api, clean_environment(work / "home"))
    finally:
        api.close()
    output = done.stdout.decode() + done.stderr.decode()
    check(done.returncode == 0, f"korvex ci exited {done.returncode}:\n{output}")
    check("Korvex gate: PASSED\n" in output and COMMENTED in output, output)
    calls = api.calls()
    check(calls == [("GET", "/repos/octo/widgets/issues/42/comments?per_page=100&page=1"),
                    ("POST", "/repos/octo/widgets/issues/42/comments")], f"API calls {calls}")
    check(all(("Authorization", "Bearer secret-token") in headers
              for _, _, headers, _ in api.requests),
          "a request went without the token")
    body = json.loads(api.requests[1][3])["body"]
    check(body.startswith(MARKER + "\n") and "PASSED" in body, f"comment body {body[:200]!r}")
    check("gate-status<<" in (work / "github-output").read_text(), "no gate-status step output")
    check((work / "gate.md").read_text().strip() != "", "the report file is empty")
    check("secret-token" not in output, "the token was printed")
    passed("korvex ci: gate passed, step outputs and report written, comment created on the "
           "stand-in API")


def check_https(work):
    """`pricing --sync` and the ci comment over HTTPS with the stores a user's machine offers."""
    check(openssl_program() is not None, "no openssl program to make a certificate authority")
    authority = CertificateAuthority(work / "authority")
    fedora_root, empty_root = work / "fedora-root", work / "empty-root"
    place(fedora_root, "/etc/pki/tls/certs/ca-bundle.crt", authority.authority)
    configuration = work / "broken-openssl.cnf"
    configuration.write_text(BROKEN_OPENSSL_CONFIGURATION)
    # No variable of the caller's chooses the store: each case sets what it tests.
    base = without_store_variables(clean_environment(work / "home"))
    base["KORVEX_TEST_CERT_ROOT"] = str(empty_root)
    api = ApiStandIn(authority.server_context())
    api.answer = feed_and_comments
    sync = [str(COMMAND), "pricing", "--sync", "--source", f"{api.url}/feed.json"]
    try:
        for way, variables in [
                ("SSL_CERT_FILE", {"SSL_CERT_FILE": str(authority.authority)}),
                ("the system bundle /etc/pki/tls/certs/ca-bundle.crt",
                 {"KORVEX_TEST_CERT_ROOT": str(fedora_root)})]:
            env = {**base, **variables}
            done = run(sync, env, work)
            check(done.returncode == 0 and done.stdout.decode().startswith(SYNCED),
                  f"pricing --sync trusting {way}: {done.stderr.decode()}")
            done = run_ci(work, api, env)
            output = done.stdout.decode() + done.stderr.decode()
            check(done.returncode == 0 and COMMENTED in output, f"ci trusting {way}:\n{output}")
            passed(f"HTTPS trusting {way}: pricing --sync verified the feed, ci created the "
                   "comment")

        done = run(sync, base, work)
        expected = f"Catalog sync failed: Catalog download failed: {no_store_message(empty_root)}\n"
        check((done.returncode, done.stderr.decode()) == (1, expected),
              f"pricing --sync without a store exited {done.returncode}: {done.stderr.decode()}")
        passed("HTTPS without a certificate store: the places looked at and the variables named")

        done = run(sync, {**base, "SSL_CERT_FILE": str(authority.authority),
                          "OPENSSL_CONF": str(configuration)}, work)
        check(done.returncode == 0 and done.stdout.decode().startswith(SYNCED),
              f"pricing --sync with a broken OPENSSL_CONF: {done.stderr.decode()}")
        passed("HTTPS and the feed's signature with a broken OpenSSL configuration file")
    finally:
        api.close()


def main():
    # What the interpreter itself has loaded (its own extension modules and their libraries).
    before = loaded_objects()
    import korvex

    module = Path(korvex.__file__).resolve()
    check_module_location(module)
    check_loaded_libraries(korvex, module, before)
    with tempfile.TemporaryDirectory(prefix="korvex-wheel-") as directory:
        work = Path(directory)
        check_quick_start(work)
        check_ci_run(work)
        check_https(work)


if __name__ == "__main__":
    main()
