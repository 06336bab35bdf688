#!/usr/bin/env python3
"""A fault-injecting HTTP proxy on 127.0.0.1 in front of one upstream server (nginx).

Usage: fault_proxy.py LISTEN_PORT UPSTREAM_PORT

GET requests are passed to the upstream with their Range and If-Range headers, and the answer
(status, length, range, validators) comes back as the upstream gave it, unless a fault rule
says otherwise. Rules are set per test through the control path and apply to the next
requests, in the order set (&match=TEXT limits a rule to paths that contain TEXT):

  /__fault?kind=status&code=503&times=3   answer 503 (or any code) to the next 3 requests
  /__fault?kind=cut&at=K&times=1          pass the body's first K bytes, then drop the
                                          connection; &replace=SRC:DST then copies SRC over
                                          DST (a file of the upstream's root) after the cut
  /__fault?kind=stall&at=K&seconds=S      pass K bytes, then send nothing for S seconds
  /__clear                                drop every rule and the request log
  /__log                                  one line per request: "<path> range=<r> if-range=<v>"

Each answer closes its connection. Standard library only.
"""
import http.client
import http.server
import shutil
import socketserver
import sys
import threading
import time
import urllib.parse

UPSTREAM_PORT = 0
LOCK = threading.Lock()
RULES = []  # dicts with kind, times and their parameters
LOG = []


def take_rule(path):
    with LOCK:
        RULES[:] = [r for r in RULES if r["times"] > 0]
        for rule in RULES:
            if rule["match"] and rule["match"] not in path:
                continue
            rule["times"] -= 1
            return dict(rule)
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def control(self, parsed):
        query = dict(urllib.parse.parse_qsl(parsed.query))
        if parsed.path == "/__fault":
            rule = {"kind": query.get("kind", "status"),
                    "times": int(query.get("times", "1")),
                    "code": int(query.get("code", "503")),
                    "at": int(query.get("at", "0")),
                    "seconds": float(query.get("seconds", "0")),
                    "replace": query.get("replace", ""),
                    "match": query.get("match", "")}
            with LOCK:
                RULES.append(rule)
            body = b"ok"
        elif parsed.path == "/__clear":
            with LOCK:
                RULES.clear()
                LOG.clear()
            body = b"ok"
        else:
            with LOCK:
                body = "\n".join(LOG).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parsed = urllib.parse.urlparse(self.path)
        if parsed.path.startswith("/__"):
            self.control(parsed)
            return
        with LOCK:
            LOG.append("%s range=%s if-range=%s" % (parsed.path, self.headers.get("Range", ""),
                                                    self.headers.get("If-Range", "")))
        rule = take_rule(parsed.path)
        if rule and rule["kind"] == "status":
            body = b"fault"
            self.send_response(rule["code"])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        headers = {}
        for name in ("Range", "If-Range"):
            if self.headers.get(name):
                headers[name] = self.headers.get(name)
        upstream = http.client.HTTPConnection("127.0.0.1", UPSTREAM_PORT, timeout=10)
        upstream.request("GET", self.path, headers=headers)
        answer = upstream.getresponse()
        self.send_response(answer.status)
        for name in ("Content-Length", "Content-Range", "ETag", "Last-Modified",
                     "Content-Type", "Accept-Ranges"):
            value = answer.getheader(name)
            if value is not None:
                self.send_header(name, value)
        self.end_headers()
        limit = rule["at"] if rule and rule["kind"] in ("cut", "stall") else -1
        sent = 0
        while True:
            want = 65536 if limit < 0 else min(65536, limit - sent)
            if want <= 0:
                break
            chunk = answer.read(want)
            if not chunk:
                break
            try:
                self.wfile.write(chunk)
            except OSError:
                break
            sent += len(chunk)
        upstream.close()
        if rule and rule["kind"] == "stall":
            self.wfile.flush()
            time.sleep(min(rule["seconds"], 30.0))
        if rule and rule["replace"]:
            src, dst = rule["replace"].split(":", 1)
            shutil.copyfile(src, dst)
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global UPSTREAM_PORT
    UPSTREAM_PORT = int(sys.argv[2])
    server = Server(("127.0.0.1", int(sys.argv[1])), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
