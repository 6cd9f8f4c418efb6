#!/usr/bin/env python3
"""A scripted HTTPS server for tests, on 127.0.0.1 at a port the kernel chooses.

Usage: https_server.py CERT KEY ROUTES_JSON LOG_FILE
Prints the port on its first line of output, then serves until it is killed.

ROUTES_JSON maps a path (without query) to a list of answers, used in turn; the last one repeats.
An answer is an object:
  status        status code (default 200)
  headers       {name: value}; "{port}" in a value becomes the server's port
  body          text body (UTF-8)        body_hex     body as hex bytes
  body_repeat   {"text": t, "count": n}: t repeated n times
  chunked       true: the body goes out with chunked transfer coding, in pieces of 1000 bytes
  declare       a Content-Length to announce instead of the body's own (more: a truncated body)
  delay         seconds to wait before answering
  hang          true: read the request and never answer
  stall_body    true: send the headers and half the body, then never finish
A path without a route answers 404. Every request is appended to LOG_FILE as one JSON line:
{"method", "path", "headers": [[name, value]...], "body"}.
"""
import json
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

cert, key, routes_file, log_file = sys.argv[1:5]
with open(routes_file, encoding="utf-8") as f:
    routes = json.load(f)
counters = {}
lock = threading.Lock()


def next_answer(path):
    with lock:
        answers = routes.get(path)
        if not answers:
            return {"status": 404, "body": "no route"}
        index = counters.get(path, 0)
        counters[path] = index + 1
        return answers[min(index, len(answers) - 1)]


def body_of(answer):
    if "body_hex" in answer:
        return bytes.fromhex(answer["body_hex"])
    if "body_repeat" in answer:
        return (answer["body_repeat"]["text"] * answer["body_repeat"]["count"]).encode("utf-8")
    return answer.get("body", "").encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with lock, open(log_file, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": [[k, v] for k, v in self.headers.items()],
                                  "body": body.decode("utf-8", "replace")}) + "\n")
        answer = next_answer(self.path.split("?", 1)[0])
        if answer.get("hang"):
            while True:
                time.sleep(1)
        time.sleep(answer.get("delay", 0))
        payload = body_of(answer)
        port = str(self.server.server_address[1])
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value.replace("{port}", port))
        if answer.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(payload), 1000):
                piece = payload[start:start + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(answer.get("declare", len(payload))))
        self.end_headers()
        if answer.get("stall_body"):
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            while True:
                time.sleep(1)
        self.wfile.write(payload)
        self.wfile.flush()
        if "declare" in answer:
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


# TCPServer rather than HTTPServer, which looks the host's name up in DNS when it binds.
class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server = Server(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
