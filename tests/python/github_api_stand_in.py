"""A loopback stand-in for the GitHub REST API, shared by the pytest suite and the wheel check."""

import http.server
import threading


class ApiStandIn:
    """Records every request; `answer(method, path)` gives (status, reason, body) for each, or
    (status, reason, body, headers) with a list of further (name, value) headers. Given a
    server-side `ssl.SSLContext`, it speaks HTTPS."""

    def __init__(self, tls=None):
        self.requests = []
        self.answer = lambda method, path: (200, "OK", b"[]")
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode() if length else ""
                stand_in.requests.append(
                    (self.command, self.path, list(self.headers.items()), body))
                status, reason, payload, *headers = stand_in.answer(self.command, self.path)
                self.send_response(status, reason)
                for name, value in headers[0] if headers else []:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.wfile.write(payload)

            do_GET = do_POST = do_PATCH = handle_any

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if tls is not None:
            # A client that refuses the certificate ends its handshake inside accept(), which
            # the server ignores.
            self.server.socket = tls.wrap_socket(self.server.socket, server_side=True)
        scheme = "http" if tls is None else "https"
        self.url = f"{scheme}://127.0.0.1:{self.server.server_address[1]}"
        # A short poll interval, so that close() returns at once.
        threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True).start()

    def calls(self):
        return [(method, path) for method, path, _, _ in self.requests]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
