"""HTTPS against loopback servers with an authority the test makes: `pricing --sync` and the `ci`
comment trust it through each variable and at each well-known place of the system store, fail
with Korvex's own message when no store exists, name the store when a certificate is refused,
follow the system's TLS policy, never follow a redirect from https to plain http, leave the
host's OpenSSL as they found it, and still work when OpenSSL cannot apply its configuration file.
Every run is a child process: OpenSSL starts once per process."""

import json
import ssl
import subprocess
import sys
from pathlib import Path

import pytest

from https_fixtures import (BROKEN_OPENSSL_CONFIGURATION, COMMENTED, FEED,
                            LEGACY_OPENSSL_CONFIGURATION, SYNCED, SYSTEM_BUNDLES,
                            SYSTEM_DIRECTORY, TLS13_OPENSSL_CONFIGURATION, CertificateAuthority,
                            feed_and_comments, no_store_message, openssl_program, place,
                            without_store_variables)
from conftest import run_korvex
from github_api_stand_in import ApiStandIn

pytestmark = pytest.mark.skipif(openssl_program() is None,
                                reason="no openssl program to make certificates")

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def authority(tmp_path_factory):
    return CertificateAuthority(tmp_path_factory.mktemp("authority"))


@pytest.fixture
def server(authority):
    stand_in = ApiStandIn(authority.server_context())
    stand_in.answer = feed_and_comments
    yield stand_in
    stand_in.close()


@pytest.fixture
def env(module_env, tmp_path):
    """No variable chooses a store, and the well-known places are looked for under an empty
    root, so that the machine's own store never takes part."""
    env = without_store_variables(module_env)
    env.update(NO_COLOR="1", TZ="UTC", KORVEX_HOME=str(tmp_path / "home"),
               KORVEX_TEST_CERT_ROOT=str(tmp_path / "root"))
    return env


def sync(server, env, cwd):
    return run_korvex("pricing", "--sync", "--source", f"{server.url}/feed.json", cwd=cwd, env=env)


def comment(server, env, work):
    """A `korvex ci` run in a pull request that posts its comment to the stand-in."""
    event = work / "event.json"
    event.write_text(json.dumps({"pull_request": {"number": 42, "head": {"sha": "abc"}}}))
    env = {k: v for k, v in env.items() if not k.startswith(("GITHUB_", "CI"))}
    env.update(GITHUB_ACTIONS="true", GITHUB_EVENT_NAME="pull_request",
               GITHUB_EVENT_PATH=str(event), GITHUB_REPOSITORY="octo/widgets",
               GITHUB_OUTPUT=str(work / "github-output"),
               GITHUB_STEP_SUMMARY=str(work / "step-summary"),
               GITHUB_API_URL=server.url, GITHUB_TOKEN="secret-token")
    examples = ROOT / "examples"
    return run_korvex("ci", str(examples / "support-evals.csv"),
                      "--config", "triage-gpt-4.1-mini",
                      "--baseline-file", str(examples / "support-evals-baseline.csv"),
                      cwd=work, env=env)


@pytest.mark.parametrize("way", [
    "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE", *SYSTEM_BUNDLES, SYSTEM_DIRECTORY])
def test_sync_trusts_the_chosen_store(way, authority, server, env, tmp_path):
    if way == "SSL_CERT_DIR":
        env[way] = str(authority.hashed)
    elif way.startswith("/"):
        place(env["KORVEX_TEST_CERT_ROOT"], way,
              authority.hashed if way == SYSTEM_DIRECTORY else authority.authority)
    else:
        env[way] = str(authority.authority)
    done = sync(server, env, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(SYNCED)
    assert server.calls() == [("GET", "/feed.json")]


@pytest.mark.parametrize("way", ["SSL_CERT_FILE", "/etc/pki/tls/certs/ca-bundle.crt"])
def test_ci_comment_trusts_the_chosen_store(way, authority, server, env, tmp_path):
    if way.startswith("/"):
        place(env["KORVEX_TEST_CERT_ROOT"], way, authority.authority)
    else:
        env[way] = str(authority.authority)
    done = comment(server, env, tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert COMMENTED in done.stdout, done.stdout + done.stderr
    assert [method for method, _ in server.calls()] == ["GET", "POST"]


def test_without_a_store_both_requests_name_the_places_and_the_variables(server, env, tmp_path):
    missing = no_store_message(env["KORVEX_TEST_CERT_ROOT"])
    done = sync(server, env, tmp_path)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == f"Catalog sync failed: Catalog download failed: {missing}\n"
    assert not (tmp_path / "home" / "catalog.json").exists()

    done = comment(server, env, tmp_path)
    assert done.returncode == 0
    assert f"Could not post the PR comment: {missing}\n" in done.stdout + done.stderr
    assert COMMENTED not in done.stdout
    assert server.calls() == []


@pytest.mark.parametrize("way, trusted", [
    ("SSL_CERT_FILE", "SSL_CERT_FILE={path}"),
    ("/etc/ssl/ca-bundle.pem", "{path}; set SSL_CERT_FILE to trust others"),
])
def test_a_refused_certificate_names_the_store(way, trusted, server, env, tmp_path):
    stranger = CertificateAuthority(tmp_path / "stranger")
    if way.startswith("/"):
        place(env["KORVEX_TEST_CERT_ROOT"], way, stranger.authority)
        path = env["KORVEX_TEST_CERT_ROOT"] + way
    else:
        env[way] = path = str(stranger.authority)
    done = sync(server, env, tmp_path)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr.startswith("Catalog sync failed: Catalog download failed: ")
    assert done.stderr.endswith(f" (trusted certificates: {trusted.format(path=path)})\n")
    assert server.calls() == []


# SSL_CERT_FILE and SSL_CERT_DIR each replace their own part of the system's store; a bundle
# without certificates is passed over as a missing one is.
@pytest.mark.parametrize("case", [
    "SSL_CERT_DIR alone keeps the system's bundle",
    "SSL_CERT_FILE alone keeps the system's directory",
    "an empty bundle beside a good directory",
])
def test_sync_trusts_each_part_of_the_store(case, authority, server, env, tmp_path):
    stranger = CertificateAuthority(tmp_path / "stranger", name="Another authority")
    root = env["KORVEX_TEST_CERT_ROOT"]
    if case.startswith("SSL_CERT_DIR"):
        place(root, SYSTEM_BUNDLES[0], authority.authority)
        env["SSL_CERT_DIR"] = str(stranger.hashed)
    elif case.startswith("SSL_CERT_FILE"):
        place(root, SYSTEM_DIRECTORY, authority.hashed)
        env["SSL_CERT_FILE"] = str(stranger.authority)
    else:
        place(root, SYSTEM_DIRECTORY, authority.hashed)
        Path(root + SYSTEM_BUNDLES[0]).write_bytes(b"")
    done = sync(server, env, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(SYNCED)


@pytest.mark.parametrize("case", ["an empty system directory", "SSL_CERT_FILE names a directory"])
def test_certificate_messages_say_what_is_wrong(case, authority, server, env, tmp_path):
    root = env["KORVEX_TEST_CERT_ROOT"]
    if case == "an empty system directory":
        Path(root + SYSTEM_DIRECTORY).mkdir(parents=True)
        expected = (f"no trusted certificates found: the directory {root}{SYSTEM_DIRECTORY} holds "
                    "no certificate, and none of ")
    else:
        env["SSL_CERT_FILE"] = str(authority.hashed)
        expected = (f"certificate file is a directory: {authority.hashed} (named by "
                    "SSL_CERT_FILE; a directory of certificates goes in SSL_CERT_DIR)\n")
    done = sync(server, env, tmp_path)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr.startswith(f"Catalog sync failed: Catalog download failed: {expected}")
    assert server.calls() == []


@pytest.mark.parametrize("request_kind", ["feed", "comment"])
def test_no_redirect_from_https_to_plain_http(request_kind, authority, env, tmp_path):
    plain = ApiStandIn()
    plain.answer = feed_and_comments
    secure = ApiStandIn(authority.server_context())
    secure.answer = lambda method, path: (302, "Found", b"", [("Location", plain.url + path)])
    env["SSL_CERT_FILE"] = str(authority.authority)
    try:
        if request_kind == "feed":
            done = sync(secure, env, tmp_path)
            assert (done.returncode, done.stdout) == (1, "")
            output = done.stderr
        else:
            done = comment(secure, env, tmp_path)
            assert COMMENTED not in done.stdout
            output = done.stdout + done.stderr
        assert "refused a redirect from https to plain http: http://127.0.0.1:" in output, output
        assert len(secure.calls()) == 1
        assert plain.calls() == []
    finally:
        plain.close()
        secure.close()


def test_the_system_tls_policy_applies(authority, env, tmp_path):
    """A policy that asks for TLS 1.3 refuses a server that speaks TLS 1.2 at most, which Korvex's
    own floor of TLS 1.2 would accept."""
    configuration = tmp_path / "tls13.cnf"
    configuration.write_text(TLS13_OPENSSL_CONFIGURATION)
    env["SSL_CERT_FILE"] = str(authority.authority)
    old_server = ApiStandIn(authority.server_context(maximum_version=ssl.TLSVersion.TLSv1_2))
    old_server.answer = feed_and_comments
    try:
        done = sync(old_server, env, tmp_path)
        assert done.returncode == 0, done.stderr
        done = sync(old_server, {**env, "OPENSSL_CONF": str(configuration)}, tmp_path)
        assert (done.returncode, done.stdout) == (1, "")
        assert done.stderr.startswith("Catalog sync failed: Catalog download failed: ")
        assert len(old_server.calls()) == 1
    finally:
        old_server.close()


def test_the_hosts_openssl_stays_as_it_found_it(authority, server, env, tmp_path):
    """Python's hashlib shares OpenSSL with the module when both use the system's libcrypto: the
    legacy provider that OPENSSL_CONF activates still gives MD4 after Korvex made an HTTPS request
    first in the process. (With the wheel, Korvex's OpenSSL is its own copy.)"""
    configuration = tmp_path / "legacy.cnf"
    configuration.write_text(LEGACY_OPENSSL_CONFIGURATION)
    env.update(OPENSSL_CONF=str(configuration), SSL_CERT_FILE=str(authority.authority))
    md4 = "import hashlib; hashlib.new('md4', b'')"
    if subprocess.run([sys.executable, "-c", md4], env=env, capture_output=True).returncode:
        pytest.skip("this OpenSSL has no legacy provider")
    script = ("import sys, korvex\n"
              "assert '_hashlib' not in sys.modules\n"
              f"code = korvex.run_cli(['korvex', 'pricing', '--sync', '--source', "
              f"'{server.url}/feed.json'])\n"
              "assert code == 0, code\n"
              f"{md4}\n")
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(SYNCED)


@pytest.mark.parametrize("source", ["https", "file"])
def test_a_configuration_openssl_cannot_apply_breaks_nothing(source, authority, server, env,
                                                             tmp_path):
    configuration = tmp_path / "openssl.cnf"
    configuration.write_text(BROKEN_OPENSSL_CONFIGURATION)
    env.update(OPENSSL_CONF=str(configuration), SSL_CERT_FILE=str(authority.authority))
    if source == "https":
        done = sync(server, env, tmp_path)
    else:
        # Only the signature check uses OpenSSL.
        (tmp_path / "feed.json").write_bytes(FEED)
        done = run_korvex("pricing", "--sync", "--source", "feed.json", cwd=tmp_path, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(SYNCED)
