"""A static web host on 127.0.0.1, on a free port, for one folder, for the
tests and the benchmarks that load the page over http: it sends `headers`
with every file (the caching rules of one kind of host), counts what it
sends, and compresses as the browser accepts, as `compress` says:

  None             files as they are
  "br" or "gzip"   each file compressed so on the fly (once, then kept)
  "precompressed"  FILE.br or FILE.gz from beside FILE, where it is there
"""
import collections
import functools
import gzip
import http.server
import os
import threading

try:
    import brotli
except ImportError:  # only "br" needs it; the caller says so
    brotli = None

ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


class StaticHost:
    def __init__(self, folder, headers=None, compress=None):
        if compress == "br" and brotli is None:
            raise RuntimeError("static_host: brotli on the fly needs python3-brotli")
        self.sent = collections.Counter()  # path -> times sent whole
        self.encodings = collections.Counter()  # encoding -> responses sent with it
        host = self
        made = {}

        def compressed(path, accepted):
            """The body and its encoding for `path`, or None to send the file as it is."""
            if compress == "precompressed":
                for encoding, suffix in ENCODINGS:
                    if encoding in accepted and os.path.isfile(path + suffix):
                        with open(path + suffix, "rb") as f:
                            return f.read(), encoding
            elif compress in ("br", "gzip") and compress in accepted:
                if path not in made:
                    with open(path, "rb") as f:
                        data = f.read()
                    made[path] = brotli.compress(data) if compress == "br" else gzip.compress(data, 9)
                return made[path], compress
            return None

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def end_headers(self):
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                super().end_headers()

            def send_response(self, code, message=None):
                if code == 200:
                    host.sent[self.path.split("?")[0]] += 1
                super().send_response(code, message)

            def do_GET(self):
                path = self.translate_path(self.path.split("?")[0])
                if os.path.isdir(path):
                    path = os.path.join(path, "index.html")
                found = compressed(path, self.headers.get("Accept-Encoding", "")) if os.path.isfile(path) else None
                if found is None:
                    return super().do_GET()
                body, encoding = found
                host.encodings[encoding] += 1
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(path))
                self.send_header("Content-Encoding", encoding)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"

    def close(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None
