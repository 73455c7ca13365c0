#!/usr/bin/env python3
"""A small update service: answers the version question and the installer download from a folder.

    update_service.py --root FOLDER [--port N] [--status CODE] [--length-delta N]
                      [--no-length] [--slow-ms MS] [--faults-on NAME]
                      [--tls-cert PEM --tls-key PEM]

GET /kestrova/update/index.asp sends FOLDER/index.asp (the newest version as a number), GET
/kestrova/update/update.asp sends FOLDER/update.asp (the installer); a missing file is a 404.
The service listens on 127.0.0.1 only and prints "port N" on its first line once it listens
(--port 0, the default, picks a free port). Switches for tests:

  --status CODE      answer every request with this status (the file's bytes still follow)
  --length-delta N   announce a Content-Length N bytes off the real one (positive: the body is
                     shorter than announced; negative: longer)
  --no-length        send no Content-Length
  --slow-ms MS       send the body in 1 KiB pieces, MS milliseconds apart
  --faults-on NAME   apply the four switches above to this file alone (index.asp or update.asp)
  --tls-cert/--tls-key  serve HTTPS with this certificate
"""

import argparse
import http.server
import os
import socketserver
import ssl
import sys
import time

PATHS = {
    "/kestrova/update/index.asp": "index.asp",
    "/kestrova/update/update.asp": "update.asp",
}


def make_handler(options):
    class Handler(http.server.BaseHTTPRequestHandler):
        # One request per connection, closed after the body, as HTTP/1.0 asks.
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            name = PATHS.get(self.path)
            body = None
            if name is not None:
                try:
                    with open(os.path.join(options.root, name), "rb") as f:
                        body = f.read()
                except OSError:
                    body = None
            faulty = options.faults_on is None or options.faults_on == name
            status = options.status if faulty else 0
            length_delta = options.length_delta if faulty else 0
            if body is None:
                status = status or 404
                body = b""
            status = status or 200

            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            if not (options.no_length and faulty):
                self.send_header("Content-Length", str(len(body) + length_delta))
            self.end_headers()
            self.send_body(body, options.slow_ms if faulty else 0)

        def send_body(self, body, slow_ms):
            try:
                if slow_ms <= 0:
                    self.wfile.write(body)
                    return
                for start in range(0, len(body), 1024):
                    self.wfile.write(body[start:start + 1024])
                    self.wfile.flush()
                    time.sleep(slow_ms / 1000.0)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client went away (a cancelled download)

        def log_message(self, format, *args):
            if options.verbose:
                sys.stderr.write("update_service: " + (format % args) + "\n")

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description="Reference update service for Kestrova.")
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--length-delta", type=int, default=0)
    parser.add_argument("--no-length", action="store_true")
    parser.add_argument("--slow-ms", type=int, default=0)
    parser.add_argument("--faults-on", choices=sorted(PATHS.values()))
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()

    server = Server(("127.0.0.1", options.port), make_handler(options))
    if options.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls_cert, options.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
