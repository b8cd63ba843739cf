"""pyftpdlib serving a folder to one user, for the FTP tests.

Prints "starting FTP server on 127.0.0.1:PORT" on standard error once it listens on a free
port. With --break-uploads N, the data connection of every upload is closed once N bytes have
come, answered 426, as a link that breaks would leave it.
"""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class BreakingDTPHandler(DTPHandler):
    break_after = 0  # bytes; 0: never

    def handle_read(self):
        super().handle_read()
        if self.receive and not self._closed and 0 < self.break_after <= self.tot_bytes_received:
            self._resp = ("426 Connection closed; transfer aborted.", logging.warning)
            self.close()

    handle_read_event = handle_read  # as the base class has it: the loop calls this name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--break-uploads", type=int, default=0)
    options = parser.parse_args()
    logging.basicConfig(level=logging.INFO)
    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, options.root, perm="elradfmwMT")
    BreakingDTPHandler.break_after = options.break_uploads

    class Handler(FTPHandler):
        dtp_handler = BreakingDTPHandler

    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("starting FTP server on 127.0.0.1:%d" % server.socket.getsockname()[1],
          file=sys.stderr, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
