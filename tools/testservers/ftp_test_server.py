#!@QEL_TEST_PYTHON@
"""FTP server for the tests: serves a folder to an anonymous user with write rights on
127.0.0.1 and a free port, which it prints on its first line. Records every command it
receives in a file, can refuse passive mode or stores, and exits by itself after a time
limit so that it never outlives a test."""
import argparse
import os
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--record", required=True, help="file that receives one line per command")
    parser.add_argument("--refuse-passive", action="store_true")
    parser.add_argument("--refuse-store", action="store_true")
    parser.add_argument("--lifetime", type=float, default=120.0, help="seconds until the server exits")
    args = parser.parse_args()

    record = open(args.record, "a", buffering=1)

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            record.write(line + "\n")
            super().pre_process_command(line, cmd, arg)

        def ftp_PASV(self, line):
            if args.refuse_passive:
                self.respond("502 Passive mode refused.")
            else:
                super().ftp_PASV(line)

        def ftp_EPSV(self, line):
            if args.refuse_passive:
                self.respond("502 Passive mode refused.")
            else:
                super().ftp_EPSV(line)

        def ftp_STOR(self, file, mode="w"):
            if args.refuse_store:
                self.respond("550 Store refused.")
            else:
                super().ftp_STOR(file, mode)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(os.path.abspath(args.root), perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)

    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.disable(logging.CRITICAL)
    main()
