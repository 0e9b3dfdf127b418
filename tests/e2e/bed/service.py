#!/usr/bin/python3
"""The bed's fixture service: the hosted service as the shell sees it, plus two logging proxies.

Listens (inside the bed's network namespace):
  [::]:443          HTTPS, the certificate chosen per connection by the scenario
  [::]:80           plain HTTP (redirect targets with an http URL)
  127.0.0.1:8080    control API (plain HTTP, JSON)
  127.0.0.1:3128    forward proxy "A" (CONNECT and absolute-form requests), logged
  127.0.0.1:3129    forward proxy "B", the same on another port

Scenario (JSON), switchable at run time:
  {"default": ACTION, "rules": {"HEAD /": ACTION, "/path": ACTION, "GET /assets/*": ACTION}, "tls": CERT}
  Rules match "METHOD PATH" first, then "PATH", then "METHOD *"; keys may use shell wildcards.
  ACTION is a string:
    ok | page          200 with the built-in test page (HEAD gets the head only)
    status:NNN         that status with a small body and no Location
    redirect:N         a chain of N 301s (/ -> /__r/N-1 -> ... -> /__r/0, which answers 200)
    redirect-to:URL    one 301 to URL
    hang               read the request and never answer (until the client goes away)
    close              read the request and close the connection without an answer
  or an object: {"status": 200, "headers": {"Name": "value"} or [["Name", "value"]], "body": "text",
                 "delay": seconds before answering}
  CERT: good | foreign (a CA nobody trusts) | sysonly (a CA only in the system folder)
        | wrongname | expired | hang-tls (accept TCP, never start TLS)
  A text body for POST /scenario may be a short form: "ok", "404", "redirect:11", "hang", "tls:expired".

Control API:
  GET  /scenario   POST /scenario   POST /clear
  GET  /log        every record so far (JSON array)
  GET  /wait?path=/__report&n=1&timeout=10[&kind=request]   waits for n matching records (408 if not)
Every request to the service is logged with its port, method, path, headers in wire order and case,
the SNI and ALPN list the client offered, and its body. POST /__report always answers 204, so a page
can report what it saw and a test can wait for it.
"""
import argparse
import fnmatch
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from socketserver import ThreadingTCPServer, StreamRequestHandler
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Condition()
LOG = []
T0 = time.time()
CONN_SEQ = [0]
CONNECTION = threading.local()  # the id of the connection this thread serves
DEFAULT_SCENARIO = {"default": "ok", "rules": {}, "tls": "good"}
SCENARIO = dict(DEFAULT_SCENARIO)
CERTS = ("good", "foreign", "sysonly", "wrongname", "expired")

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Kestrova Bed Page</title></head>
<body><h1>Kestrova bed page</h1></body></html>
"""


def record(kind, **fields):
    rec = {"t": round(time.time() - T0, 3), "kind": kind}
    rec.update(fields)
    with LOCK:
        LOG.append(rec)
        LOCK.notify_all()
    return rec


def parse_scenario(text):
    text = text.strip()
    out = dict(DEFAULT_SCENARIO, rules={})
    if text.startswith("{"):
        out.update(json.loads(text))
    elif text.startswith("tls:"):
        out["tls"] = text[4:]
    elif text == "hang-tls":
        out["tls"] = "hang-tls"
    elif text.isdigit():
        out["default"] = "status:" + text
    elif text:
        out["default"] = text
    return out


def parse_client_hello(data):
    """(sni, [offered ALPN protocols]) from a raw TLS ClientHello handshake message."""
    sni, alpn = None, []
    try:
        p = 4 + 2 + 32                                   # header, version, random
        p += 1 + data[p]                                 # session id
        p += 2 + int.from_bytes(data[p:p + 2], "big")    # cipher suites
        p += 1 + data[p]                                 # compression methods
        end = p + 2 + int.from_bytes(data[p:p + 2], "big")
        p += 2
        while p + 4 <= end:
            kind = int.from_bytes(data[p:p + 2], "big")
            size = int.from_bytes(data[p + 2:p + 4], "big")
            body = data[p + 4:p + 4 + size]
            if kind == 0 and len(body) > 5:              # server_name
                sni = body[5:5 + int.from_bytes(body[3:5], "big")].decode()
            elif kind == 16:                             # application_layer_protocol_negotiation
                q = 2
                while q < len(body):
                    n = body[q]
                    alpn.append(body[q + 1:q + 1 + n].decode())
                    q += 1 + n
            p += 4 + size
    except (IndexError, UnicodeDecodeError) as e:
        alpn.append("unparsable:%s" % e)
    return sni, alpn


def wait_for_close(sock):
    """Reads until the peer goes away; how a hanging server looks from the client."""
    start = time.time()
    try:
        sock.settimeout(300)
        while sock.recv(4096):
            pass
    except OSError:
        pass
    return round(time.time() - start, 3)


class ServiceHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    server_version = "KestrovaBed"
    sys_version = ""

    def log_message(self, *args):
        pass

    def version_string(self):
        return self.server_version

    def action_for(self, method, path):
        rules = SCENARIO.get("rules", {})
        for key in ("%s %s" % (method, path), path, "%s *" % method):
            if key in rules:
                return rules[key]
        for key, action in rules.items():
            pattern = key if key.startswith("/") else key.split(" ", 1)[-1]
            wanted = None if key.startswith("/") else key.split(" ", 1)[0]
            if (wanted in (None, method)) and fnmatch.fnmatchcase(path, pattern):
                return action
        return SCENARIO.get("default", "ok")

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        names = {k.lower() for k, _ in headers}
        if "content-type" not in names:
            self.send_header("Content-Type", "text/html; charset=utf-8")
        if "cache-control" not in names:
            self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        conn = self.connection
        path = urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        rec = dict(conn=getattr(CONNECTION, "id", None), port=self.server.server_address[1],
                   scheme="https" if isinstance(conn, ssl.SSLSocket) else "http",
                   method=self.command, path=path, target=self.path, version=self.request_version,
                   headers=[[k, v] for k, v in self.headers.items()],
                   sni=getattr(conn, "bed_sni", None), alpn_offered=getattr(conn, "bed_alpn", None))
        if body:
            rec["body"] = body.decode("utf-8", "replace")
        if path == "/__report":
            record("request", action="report", **rec)
            return self.answer(204)
        action = self.action_for(self.command, path)
        if path.startswith("/__r/"):
            left = int(path[5:])
            action = "redirect:%d" % left if left > 0 else "ok"
        rec["action"] = action
        record("request", **rec)
        if isinstance(action, dict):
            time.sleep(float(action.get("delay", 0)))
            headers = action.get("headers", [])
            if isinstance(headers, dict):
                headers = list(headers.items())
            text = action.get("body", "")
            return self.answer(int(action.get("status", 200)), text.encode(), headers)
        if action in ("hang", "close"):
            if action == "hang":
                record("client-gone", conn=rec["conn"], after_s=wait_for_close(conn))
            self.close_connection = True
            return None
        if action in ("ok", "page"):
            return self.answer(200, PAGE)
        if action.startswith("status:"):
            code = int(action[7:])
            return self.answer(code, ("<h1>%d</h1>" % code).encode())
        if action.startswith("redirect:"):
            left = int(action[9:])
            return self.answer(301, b"moved", [("Location", "/__r/%d" % (left - 1))])
        if action.startswith("redirect-to:"):
            return self.answer(301, b"moved", [("Location", action[12:])])
        return self.answer(500, b"unknown action " + action.encode())

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = handle_any


class DualStackServer(ThreadingHTTPServer):
    daemon_threads = True
    address_family = socket.AF_INET6
    request_queue_size = 64

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()

    def finish_request(self, sock, addr):
        with LOCK:
            CONN_SEQ[0] += 1
            cid = CONN_SEQ[0]
        CONNECTION.id = cid
        record("connect", conn=cid, port=self.server_address[1], peer=addr[0])
        super().finish_request(sock, addr)


class TLSServer(DualStackServer):
    contexts = {}

    def finish_request(self, sock, addr):
        # The handshake runs in the connection's own thread, so a slow client never blocks accept().
        with LOCK:
            CONN_SEQ[0] += 1
            cid = CONN_SEQ[0]
        cert = SCENARIO.get("tls", "good")
        record("connect", conn=cid, port=443, peer=addr[0], cert=cert)
        if cert == "hang-tls":
            record("client-gone", conn=cid, after_s=wait_for_close(sock))
            return
        sock.settimeout(60)
        CONNECTION.id = cid
        tls = self.contexts[cert].wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        try:
            tls.do_handshake()
        except (ssl.SSLError, OSError) as e:
            record("tls-failed", conn=cid, cert=cert, error=str(e), sni=getattr(tls, "bed_sni", None),
                   alpn_offered=getattr(tls, "bed_alpn", None))
            tls.close()
            return
        record("tls-ok", conn=cid, cert=cert, sni=getattr(tls, "bed_sni", None),
               alpn_offered=getattr(tls, "bed_alpn", None), alpn=tls.selected_alpn_protocol())
        try:
            self.RequestHandlerClass(tls, addr, self)
        except OSError:
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass


def make_contexts(pki):
    def on_message(conn, direction, version, content_type, msg_type, data):
        if direction == "read" and msg_type == ssl._TLSMessageType.CLIENT_HELLO:
            conn.bed_sni, conn.bed_alpn = parse_client_hello(data)

    contexts = {}
    for name in CERTS:
        stem = "server" if name == "good" else name
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(pki, stem + ".pem"), os.path.join(pki, stem + ".key"))
        # Only http/1.1 is selected; whatever a client offers is still logged from its ClientHello.
        ctx.set_alpn_protocols(["http/1.1"])
        ctx._msg_callback = on_message  # the standard library's hook for handshake messages
        contexts[name] = ctx
    return contexts


def splice(a, b):
    """Copies bytes both ways until either side closes."""
    socks = [a, b]
    try:
        while True:
            readable, _, _ = select.select(socks, [], [], 300)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return


class ProxyHandler(StreamRequestHandler):
    """A forward proxy that logs what it was asked: CONNECT tunnels and absolute-form requests."""

    def handle(self):
        line = self.rfile.readline(65536).decode("latin-1").rstrip("\r\n")
        headers = []
        while True:
            h = self.rfile.readline(65536).decode("latin-1").rstrip("\r\n")
            if not h:
                break
            name, _, value = h.partition(":")
            headers.append([name, value.strip()])
        try:
            method, target, version = line.split(" ")
        except ValueError:
            return
        port = self.server.server_address[1]
        record("proxy", port=port, method=method, target=target, headers=headers)
        if method == "CONNECT":
            host, _, p = target.rpartition(":")
            try:
                upstream = socket.create_connection((host.strip("[]"), int(p)), timeout=10)
            except OSError:
                self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            upstream.settimeout(None)
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            splice(self.connection, upstream)
            upstream.close()
            return
        url = urlsplit(target)
        if url.scheme != "http" or not url.hostname:
            self.wfile.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        try:
            upstream = socket.create_connection((url.hostname, url.port or 80), timeout=10)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        path = url.path or "/"
        if url.query:
            path += "?" + url.query
        head = "%s %s %s\r\n" % (method, path, version)
        for name, value in headers:
            if not name.lower().startswith("proxy-") and name.lower() != "connection":
                head += "%s: %s\r\n" % (name, value)
        head += "Connection: close\r\n\r\n"
        upstream.sendall(head.encode("latin-1"))
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            self.wfile.write(data)
        upstream.close()


class ProxyServer(ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Control(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, obj, code=200):
        body = json.dumps(obj).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        if url.path == "/scenario":
            return self.reply(SCENARIO)
        if url.path == "/log":
            with LOCK:
                return self.reply(list(LOG))
        if url.path == "/wait":
            n = int(query.get("n", 1))
            deadline = time.time() + float(query.get("timeout", 10))
            kind = query.get("kind", "request")

            def matching():
                return [r for r in LOG if r["kind"] == kind
                        and ("path" not in query or r.get("path") == query["path"])]
            with LOCK:
                while len(matching()) < n and time.time() < deadline:
                    LOCK.wait(max(0.0, deadline - time.time()))
                found = matching()
            return self.reply(found, 200 if len(found) >= n else 408)
        return self.reply({"error": "not found"}, 404)

    def do_POST(self):
        global SCENARIO
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode() if length else ""
        if self.path == "/scenario":
            try:
                scenario = parse_scenario(body)
            except ValueError as e:
                return self.reply({"error": str(e)}, 400)
            if scenario.get("tls") not in CERTS + ("hang-tls",):
                return self.reply({"error": "unknown certificate %r" % scenario.get("tls")}, 400)
            SCENARIO = scenario
            return self.reply(SCENARIO)
        if self.path == "/clear":
            with LOCK:
                LOG.clear()
            return self.reply({"cleared": True})
        return self.reply({"error": "not found"}, 404)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pki", required=True)
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()
    https = TLSServer(("::", 443), ServiceHandler)
    https.contexts = make_contexts(args.pki)
    serve(https)
    serve(DualStackServer(("::", 80), ServiceHandler))
    serve(ThreadingHTTPServer(("127.0.0.1", 8080), Control))
    for port in (3128, 3129):
        serve(ProxyServer(("127.0.0.1", port), ProxyHandler))
    with open(args.ready_file + ".tmp", "w") as f:
        f.write(str(os.getpid()))
    os.rename(args.ready_file + ".tmp", args.ready_file)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
