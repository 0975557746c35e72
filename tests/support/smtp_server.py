#!/ usr / bin / python3
"""A small SMTP server on loopback for the tests, built on Debian's python3-aiosmtpd.

Prints "PORT <n>" once it listens, then serves until it gets SIGTERM or, when its standard
input is a pipe, until that pipe closes. Every accepted message is appended to --out as one JSON line:
{"mail_from": ..., "rcpt_tos": [...], "data": <message text>, "login": <user or null>}.

--security plain | starttls | tls   (tls: TLS from the first byte; starttls: STARTTLS required)
--cert / --key                      the server certificate for starttls and tls
--user / --password                 accept AUTH with these credentials (PLAIN and LOGIN)
--mechanisms PLAIN,LOGIN            the AUTH mechanisms offered ("" offers no AUTH at all)
--auth-required                     refuse MAIL before a successful AUTH
--refuse-rcpt CODE                  answer every RCPT TO with CODE and a fixed text
"""

import argparse
import asyncio
import json
import logging
import os
import signal
import ssl
import stat
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--security", default="plain", choices=["plain", "starttls", "tls"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--mechanisms", default="PLAIN,LOGIN")
    p.add_argument("--auth-required", action="store_true")
    p.add_argument("--refuse-rcpt", type=int)
    p.add_argument("--out", required=True)
    return p.parse_args()


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.refuse_rcpt:
            return f"{self.args.refuse_rcpt} 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        login = session.auth_data.login.decode() if session.authenticated else None
        data = envelope.original_content or envelope.content
        line = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": data.decode("utf-8", errors="surrogateescape"),
            "login": login,
        }
        with open(self.args.out, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write(json.dumps(line) + "\n")
        return "250 Message accepted"


def make_authenticator(args):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return authenticate


async def main():
    args = parse_args()
    # The tests ask for AUTH without TLS on purpose.
    warnings.filterwarnings("ignore")
    logging.disable(logging.WARNING)
    context = None
    if args.security != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    offered = [m for m in args.mechanisms.split(",") if m]
    excluded = [m for m in ("PLAIN", "LOGIN") if m not in offered]
    handler = Handler(args)
    loop = asyncio.get_running_loop()

    def factory():
        return SMTP(
            handler,
            hostname="smtp.test",
            tls_context=context if args.security == "starttls" else None,
            require_starttls=args.security == "starttls",
            authenticator=make_authenticator(args) if args.user else None,
            auth_required=args.auth_required,
#With no mechanism offered the server must not advertise AUTH at all.
            auth_require_tls=not offered,
            auth_exclude_mechanism=excluded,
            enable_SMTPUTF8=True,
            loop=loop,
        )

    server = await loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.security == "tls" else None)
    port = server.sockets[0].getsockname()[1]
    print(f"PORT {port}", flush=True)

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    if stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode):
#The test holds the other end : its exit closes the pipe and ends the server too.
        def watch():
            while os.read(0, 4096):
                pass
            loop.call_soon_threadsafe(stop.set)
        threading.Thread(target=watch, daemon=True).start()
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
