"""`pricing`, `pricing:set` and `pricing:gpu` end to end: the rate table against the clock, the
pricing file's exact text after each save, refusals that leave files alone, and feed sync against
HTTP servers on 127.0.0.1."""

import contextlib
import datetime
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import threading
from pathlib import Path

import pytest

import korvex

FEEDS = Path(__file__).resolve().parents[1] / "fixtures" / "feeds"
DRIFT_DAYS = 61


def run(capfd, *args):
    code = korvex.run_cli(["korvex", *args])
    out, err = capfd.readouterr()
    return code, out, err


def today():
    return datetime.datetime.now(datetime.timezone.utc).date()


def korvex_home():
    return Path(os.environ["KORVEX_HOME"])


def seed_cache(feed_name):
    korvex_home().mkdir(parents=True, exist_ok=True)
    shutil.copy(FEEDS / feed_name, korvex_home() / "catalog.json")


def age_header(version, source):
    days = max(0, (today() - datetime.date.fromisoformat(version)).days)
    age = {0: "updated today", 1: "updated 1 day ago"}.get(days, f"updated {days} days ago")
    label = "Fresh" if days < DRIFT_DAYS else "Drift Alert"
    warning = ""
    if days >= DRIFT_DAYS:
        warning = (f"⚠️ Pricing catalog is {days} days old (updated: {version}). Model prices may "
                   "have changed: update Korvex to get the latest catalog, or record your actual "
                   "rates with `korvex pricing:set`.\n")
    return f"Catalog Version: {version} [{source}] ({age}) — {label}\n", warning


CUSTOM_RATES = [
    {"provider": "acme", "model": "acme-chat", "promptUsdPerMillion": 1, "completionUsdPerMillion": 2,
     "effectiveUntil": "2026-12-31"},
    {"provider": "acme", "model": "acme-chat", "promptUsdPerMillion": 1.5,
     "completionUsdPerMillion": 3, "cachedPromptUsdPerMillion": 0.15,
     "effectiveFrom": "2027-01-01"},
    {"provider": "OpenAI", "model": "GPT-4o", "promptUsdPerMillion": 1.75,
     "completionUsdPerMillion": 7, "reasoningUsdPerMillion": 9,
     "effectiveFrom": "2026-01-01", "effectiveUntil": "2027-12-31"},
    {"provider": "x", "model": "a-model-name-thirty-chars-long", "completionUsdPerMillion": 1,
     "promptUsdPerMillion": 0.5},
    {"provider": "dropped: no model"},
]

ROWS = {
    "acme-old": "acme-chat                   acme        $1.00       N/A           $2.00         $2.00"
                " (until: 2026-12-31)",
    "acme-new": "acme-chat                   acme        $1.50       $0.15         $3.00         $3.00"
                " (eff from: 2027-01-01)",
    "gpt-4o": "GPT-4o                      OpenAI      $1.75       N/A           $9.00         $7.00"
              " (eff: 2026-01-01 to 2027-12-31)",
    "long": "a-model-name-thirty-chars-longx           $0.50       N/A           $1.00         $1.00",
    "sonnet": "claude-sonnet-5             anthropic   $2.50       $0.25         $12.50        $12.50",
    "gemini": "gemini-3.9-flash            google      $0.60       $0.06         $3.00         $3.00",
}
TABLE_HEAD = ("Model                       Provider    Prompt      Cache Read    Reasoning     "
              "Completion\n" + "-" * 90 + "\n")


@pytest.mark.parametrize("as_of, rows", [
    (None, ["acme-old", "acme-new", "gpt-4o", "long", "sonnet", "gemini"]),
    ("2026-06-01", ["acme-old", "gpt-4o", "long", "sonnet", "gemini"]),
    ("2027-01-05", ["acme-new", "gpt-4o", "long", "sonnet", "gemini"]),
])
def test_table_of_synced_catalogue_with_custom_rates(as_of, rows, capfd):
    seed_cache("feed-2026-10-13.json")
    Path("korvex.pricing.json").write_text(json.dumps(CUSTOM_RATES))
    args = ["pricing"] + (["--as-of", as_of] if as_of else [])
    code, out, err = run(capfd, *args)

    header, warning = age_header("2026-10-13", "synced")
    expected = ("✔ Loaded 5 custom model rate(s) from ./korvex.pricing.json\n"
                "\nModel Pricing Registry (rates per 1M tokens):\n" + header + "\n")
    if as_of:
        expected += f"Evaluating rates effective as of: {as_of}\n\n"
    expected += TABLE_HEAD + "".join(ROWS[row] + "\n" for row in rows) + "\n"
    assert (code, err) == (0, warning)
    assert out == expected


def test_embedded_catalogue_stays_in_force_after_syncing_an_older_feed(capfd):
    code, out, err = run(capfd, "pricing", "--sync", "--source", str(FEEDS / "feed-2026-10-12.json"))
    assert code == 0
    lines = out.splitlines()
    assert lines[0] == (f"✔ Verified signed catalog 2026-10-12 (1 models) → "
                        f"{korvex_home() / 'catalog.json'}")
    assert lines[3] + "\n" == age_header("2026-10-12", "embedded")[0]
    assert lines[7].startswith("claude-fable-5-1 ")
    assert len(lines) == 7 + 189 + 1


def test_catalogue_listing_as_json_feeds_pricing_set(capfd):
    seed_cache("feed-2026-10-13.json")
    Path("custom.json").write_text(json.dumps(CUSTOM_RATES[2:]))
    code, out, err = run(capfd, "pricing", "--json", "--file", "custom.json")
    assert (code, err) == (0, "")
    listed = json.loads(out)
    assert [rate["model"] for rate in listed] == [
        "GPT-4o", "a-model-name-thirty-chars-long", "claude-sonnet-5", "gemini-3.9-flash"]
    assert out.endswith("}\n]\n")


def today_text():
    return today().isoformat()


def test_pricing_set_creates_then_updates_the_file(capfd):
    code, out, err = run(capfd, "pricing:set", "--model", "m", "--provider", "p", "--prompt", "1",
                         "--completion", "2")
    assert (code, err) == (0, "")
    assert Path("korvex.pricing.json").read_text() == (
        '[\n  {\n    "model": "m",\n    "provider": "p",\n    "promptUsdPerMillion": 1,\n'
        '    "completionUsdPerMillion": 2,\n    "contextWindowTokens": 128000,\n'
        f'    "lastUpdated": "{today_text()}"\n  }}\n]')

    Path("korvex.pricing.json").write_text(
        '\ufeff{"note": "dropped", "rates": [7, {"model": " GPT-X ", "provider": "openai ", '
        '"aliases": ["x"], "cachedPromptUsdPerMillion": 0.5, "promptUsdPerMillion": 9}, '
        '{"model": "gpt-x", "provider": "openai", "promptUsdPerMillion": 8}]}')
    code, out, err = run(capfd, "pricing-set", "--model", "GPT-X", "--provider", "OpenAI",
                         "--prompt", "2.5", "--completion", "10", "--reasoning", "12",
                         "--context", "8000")
    assert (code, err) == (0, "")
    assert "- Prompt: $2.50/1M tokens\n" in out and "Cache Read" not in out
    assert Path("korvex.pricing.json").read_text() == (
        '[\n  7,\n  {\n    "model": "GPT-X",\n    "provider": "OpenAI",\n'
        '    "aliases": [\n      "x"\n    ],\n    "promptUsdPerMillion": 2.5,\n'
        '    "completionUsdPerMillion": 10,\n    "reasoningUsdPerMillion": 12,\n'
        f'    "contextWindowTokens": 8000,\n    "lastUpdated": "{today_text()}"\n  }},\n'
        '  {\n    "model": "gpt-x",\n    "provider": "openai",\n    "promptUsdPerMillion": 8\n'
        '  }\n]')


def test_pricing_gpu_updates_its_entry_in_place(capfd):
    gpu = ["pricing:gpu", "--cluster", "8x NVIDIA H100 SXM5", "--model", "llama",
           "--hourly-cost", "36", "--tokens-per-sec", "2500"]
    assert run(capfd, *gpu)[0] == 0
    entries = json.loads(Path("korvex.pricing.json").read_text())
    entries[0]["note"] = "added by hand"
    entries.insert(0, {"model": "other", "provider": "p"})
    Path("korvex.pricing.json").write_text(json.dumps(entries))

    code, out, err = run(capfd, *gpu[:-4], "--hourly-cost", "7", "--tokens-per-sec", "333",
                         "--utilization", "72.5", "--provider", " Self-Hosted-VLLM ")
    assert (code, err) == (0, "")
    assert Path("korvex.pricing.json").read_text() == (
        '[\n  {\n    "model": "other",\n    "provider": "p"\n  },\n'
        '  {\n    "provider": " Self-Hosted-VLLM ",\n    "model": "llama",\n'
        '    "aliases": [\n      "8x-nvidia-h100-sxm5"\n    ],\n'
        '    "promptUsdPerMillion": 4.8324,\n    "completionUsdPerMillion": 14.4973,\n'
        '    "cachedPromptUsdPerMillion": 0.4832,\n    "cacheWritePromptUsdPerMillion": 4.8324,\n'
        f'    "contextWindowTokens": 128000,\n    "lastUpdated": "{today_text()}",\n'
        '    "note": "added by hand"\n  }\n]')


@pytest.mark.parametrize("cluster, alias", [
    ("8x NVIDIA H100 SXM5", "8x-nvidia-h100-sxm5"),
    ("A100 (80GB)", "a100--80gb-"),
    ("İstanbul Ünit 𝔸", "i-stanbul--nit--"),
    ("", ""),
])
def test_pricing_gpu_alias_marks_each_other_character(cluster, alias, capfd):
    assert run(capfd, "pricing:gpu", "--cluster", cluster, "--model", "m", "--hourly-cost", "1",
               "--tokens-per-sec", "1")[0] == 0
    assert json.loads(Path("korvex.pricing.json").read_text())[0]["aliases"] == [alias]


SET = ["pricing:set", "--model", "m", "--provider", "p", "--prompt", "1", "--completion", "2"]
GPU = ["pricing:gpu", "--cluster", "c", "--model", "m", "--hourly-cost", "36",
       "--tokens-per-sec", "2500"]


@pytest.mark.parametrize("command, content, message", [
    (SET, b'[{"model": "m",', "EOF while parsing an object at line 1 column 16"),
    (GPU, b"", "EOF while parsing a value at line 1 column 1"),
    (SET, b"42\n", "it is not a pricing file"),
    (GPU, b'{"rates": {"model": "m"}}', "it is not a pricing file"),
    (GPU[:-1] + ["1e-320"], b"[]", "the equivalent prices are not finite numbers"),
], ids=["set-invalid-json", "gpu-empty-file", "set-number", "gpu-rates-not-array",
        "gpu-infinite-price"])
def test_refusals_leave_the_file_byte_identical(command, content, message, capfd):
    path = Path("korvex.pricing.json")
    path.write_bytes(content)
    os.chmod(path, 0o640)
    code, out, err = run(capfd, *command)
    assert (code, out) == (1, "")
    assert err.startswith("Error: ") and message in err
    assert path.read_bytes() == content
    assert sorted(os.listdir(".")) == ["korvex.pricing.json"]


# --- Feed sync over HTTP -------------------------------------------------------------------------

FEED = (FEEDS / "feed-2026-10-13.json").read_bytes()
TOO_LARGE = 16 * 1024 * 1024 + 1


class FeedHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/feed.json":
            self.reply(200, FEED)
        elif path == "/error":
            self.reply(500, b"oops")
        elif path.startswith("/to-ftp/"):
            self.send_response(302)
            self.send_header("Location", f"ftp://127.0.0.1:{path.rsplit('/', 1)[1]}/feed.json")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/huge":
            self.reply(200, b" " * TOO_LARGE)
        else:
            self.reply(404, b"not here")

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        with contextlib.suppress(OSError):
            self.wfile.write(body)

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serving(context=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FeedHandler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_sync_over_http_with_an_upper_case_scheme(capfd):
    with serving() as port:
        code, out, err = run(capfd, "pricing", "--sync", "--json", "--source",
                             f"HTTP://127.0.0.1:{port}/feed.json")
    cache = korvex_home() / "catalog.json"
    # Under --json the notice goes to standard error: standard output is the document alone.
    assert (code, err) == (0, f"✔ Verified signed catalog 2026-10-13 (3 models) → {cache}\n")
    assert [rate["model"] for rate in json.loads(out)] == [
        "gpt-4o", "claude-sonnet-5", "gemini-3.9-flash"]
    assert json.loads(cache.read_text()) == json.loads(FEED)
    # The stored feed is the catalogue in force from now on.
    code, out, err = run(capfd, "pricing", "--json")
    assert [rate["model"] for rate in json.loads(out)] == [
        "gpt-4o", "claude-sonnet-5", "gemini-3.9-flash"]


def test_sync_notice_shows_control_characters_in_the_cache_path(capfd, monkeypatch, tmp_path):
    # A line break in KORVEX_HOME cannot start a line of its own in the notice.
    home = tmp_path / "home\n::error::forged"
    monkeypatch.setenv("KORVEX_HOME", str(home))
    code, out, err = run(capfd, "pricing", "--sync", "--json", "--source",
                         str(FEEDS / "feed-2026-10-13.json"))
    shown = str(home / "catalog.json").replace("\n", "\\n")
    assert (code, err) == (0, f"✔ Verified signed catalog 2026-10-13 (3 models) → {shown}\n")
    assert (home / "catalog.json").exists()


@pytest.mark.parametrize("path, expected", [
    ("/missing", "Catalog download failed: HTTP 404 from http://127.0.0.1:{port}/missing\n"),
    ("/error", "Catalog download failed: HTTP 500 from http://127.0.0.1:{port}/error\n"),
    # Refused before any connection (see below), in words that depend on the HTTP library.
    ("/to-ftp", "Catalog download failed: "),
    ("/huge", "Catalog download failed: response body exceeds the limit of 16777216 bytes\n"),
    ("refused", "Catalog download failed: Failed to connect to 127.0.0.1 port {refused}"),
])
def test_sync_failures_leave_the_cache_alone(path, expected, capfd):
    korvex_home().mkdir()
    cache = korvex_home() / "catalog.json"
    cache.write_bytes(b"previous cache")
    with serving() as port, socket.create_server(("127.0.0.1", 0)) as ftp:
        refused = closed_port()
        source = (f"http://127.0.0.1:{refused}/feed.json" if path == "refused"
                  else f"http://127.0.0.1:{port}/to-ftp/{ftp.getsockname()[1]}" if path == "/to-ftp"
                  else f"http://127.0.0.1:{port}{path}")
        code, out, err = run(capfd, "pricing", "--sync", "--source", source)
        # Nothing reached the port the redirect names.
        ftp.setblocking(False)
        with pytest.raises(BlockingIOError):
            ftp.accept()
    assert (code, out) == (1, "")
    assert err.startswith("Catalog sync failed: " + expected.format(port=port, refused=refused))
    assert cache.read_bytes() == b"previous cache"
    assert os.listdir(korvex_home()) == ["catalog.json"]


def test_sync_messages_hide_credentials_in_the_source(capfd, monkeypatch):
    with serving() as port:
        monkeypatch.setenv("KORVEX_CATALOG_URL",
                           f"https://user:secret@127.0.0.1:{closed_port()}/feed.json?token=abc")
        assert run(capfd, "pricing", "--sync")[2].startswith(
            "Catalog sync failed: Catalog download failed: Failed to connect")
        code, out, err = run(capfd, "pricing", "--sync", "--source",
                             f"http://user:secret@127.0.0.1:{port}/missing?token=abc")
    assert code == 1
    assert err == (f"Catalog sync failed: Catalog download failed: HTTP 404 from "
                   f"http://***@127.0.0.1:{port}/missing?***\n")


def test_sync_refuses_a_server_certificate_it_cannot_verify(tmp_path, capfd):
    openssl = shutil.which("openssl")
    if openssl is None:
        pytest.skip("no openssl program to make a certificate")
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    with serving(context) as port:
        code, out, err = run(capfd, "pricing", "--sync", "--source",
                             f"https://127.0.0.1:{port}/feed.json")
    assert (code, out) == (1, "")
    assert err.startswith("Catalog sync failed: Catalog download failed: SSL certificate problem")
    assert not (korvex_home() / "catalog.json").exists()
