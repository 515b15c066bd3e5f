"""For HTTPS tests, shared by the pytest suite and the wheel check: a certificate authority made
by the test and a server certificate for 127.0.0.1 that it signs (with the `openssl` command),
the signed feed and the answers the servers give, the well-known places of the system's certificate
store and what Korvex says when none exists, and OpenSSL configuration files: one that OpenSSL
cannot apply, one that activates the legacy provider and one whose TLS policy asks for TLS 1.3."""

import os
import shutil
import ssl
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# The signed feed the servers serve, the start of what `pricing --sync` prints once it verified
# it, and what `korvex ci` prints once it posted its comment.
FEED = (ROOT / "tests" / "fixtures" / "feeds" / "feed-2026-10-13.json").read_bytes()
SYNCED = "✔ Verified signed catalog 2026-10-13 (3 models) → "
COMMENTED = "Created the Korvex comment on #42.\n"

# What Korvex reads to choose its certificate store; a test sets what it needs and nothing else.
STORE_VARIABLES = ("SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE", "KORVEX_TEST_CERT_ROOT",
                   "OPENSSL_CONF")


# The well-known places, in the order Korvex looks at them.
SYSTEM_BUNDLES = ("/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                  "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem",
                  "/etc/ssl/cert.pem")
SYSTEM_DIRECTORY = "/etc/ssl/certs"

# It asks for a provider that does not exist.
BROKEN_OPENSSL_CONFIGURATION = """\
openssl_conf = korvex_test
[korvex_test]
providers = provider_section
[provider_section]
missing = missing_provider
[missing_provider]
module = /nonexistent/provider.so
activate = 1
"""

# The default and legacy providers, as a host that needs MD4 sets them up.
LEGACY_OPENSSL_CONFIGURATION = """\
openssl_conf = openssl_init
[openssl_init]
providers = provider_section
[provider_section]
default = default_section
legacy = legacy_section
[default_section]
activate = 1
[legacy_section]
activate = 1
"""

# A system policy that allows no TLS version below 1.3.
TLS13_OPENSSL_CONFIGURATION = """\
openssl_conf = openssl_init
[openssl_init]
ssl_conf = ssl_section
[ssl_section]
system_default = system_default_section
[system_default_section]
MinProtocol = TLSv1.3
"""


def no_store_message(root):
    """Korvex's message when no variable is set and no well-known place exists under `root`
    (KORVEX_TEST_CERT_ROOT)."""
    return ("no trusted certificates found: SSL_CERT_FILE, SSL_CERT_DIR and CURL_CA_BUNDLE are "
            "not set, and none of " + ", ".join(f"{root}{path}" for path in SYSTEM_BUNDLES)
            + f" or the directory {root}{SYSTEM_DIRECTORY} exists; set SSL_CERT_FILE to a PEM "
            "file of the certificate authorities to trust")


def feed_and_comments(method, path):
    """An ApiStandIn's answers: the signed feed, no comments yet, and a created comment."""
    if path == "/feed.json":
        return 200, "OK", FEED
    return (200, "OK", b"[]") if method == "GET" else (201, "Created", b'{"id": 1}')


def place(root, path, source):
    """Copies the file or directory `source` to the well-known `path` under `root`."""
    target = Path(f"{root}{path}")
    if Path(source).is_dir():
        shutil.copytree(source, target)
    else:
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, target)


def openssl_program():
    """The `openssl` command, or None."""
    return shutil.which("openssl")


def without_store_variables(env):
    """A copy of the environment without the variables that choose a certificate store."""
    return {name: value for name, value in env.items() if name not in STORE_VARIABLES}


class CertificateAuthority:
    """`authority` (the CA's certificate, PEM), `hashed` (a directory holding it under its
    subject hash, as OpenSSL's certificate directories do) and `server_context()` for a server
    on 127.0.0.1 whose certificate the CA signed. Authorities that are trusted together need
    names of their own: OpenSSL looks an issuer up by its name."""

    def __init__(self, directory, name="Korvex test authority"):
        directory = Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        self.authority = directory / "authority.pem"
        self.certificate = directory / "server.pem"
        self.key = directory / "server.key"
        authority_key = directory / "authority.key"
        request = directory / "server.csr"
        extensions = directory / "server.ext"
        extensions.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n")
        curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        self._openssl("req", "-x509", *curve, "-keyout", authority_key, "-out", self.authority,
                      "-days", "2", "-subj", f"/CN={name}",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self._openssl("req", "-new", *curve, "-keyout", self.key, "-out", request,
                      "-subj", "/CN=127.0.0.1")
        self._openssl("x509", "-req", "-in", request, "-CA", self.authority,
                      "-CAkey", authority_key, "-CAcreateserial", "-days", "2",
                      "-extfile", extensions, "-out", self.certificate)
        subject_hash = self._openssl("x509", "-hash", "-noout", "-in", self.authority).strip()
        self.hashed = directory / "hashed"
        self.hashed.mkdir(exist_ok=True)
        shutil.copy(self.authority, self.hashed / f"{subject_hash}.0")

    @staticmethod
    def _openssl(*args):
        env = {k: v for k, v in os.environ.items() if k != "OPENSSL_CONF"}
        done = subprocess.run([openssl_program(), *map(str, args)], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            raise RuntimeError(f"openssl {args[0]} failed: {done.stderr}")
        return done.stdout

    def server_context(self, maximum_version=None):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certificate, self.key)
        if maximum_version is not None:
            context.maximum_version = maximum_version
        return context
