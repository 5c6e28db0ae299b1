# The FTP server of the tests: one user with a home folder and a read-only folder below it,
# listening on 127.0.0.1 on a free port, which it prints as its first line. Successful logins
# are appended to a log so a test can count the connections its client made, and so is every
# upload begun ("stor <name>").
#
# Optional faults: a rate in bytes per second at which uploads are read (in small, evenly spaced
# pieces through small socket buffers, so that a client sees the data move steadily), a byte
# count after which the first upload's link is cut (data and control connection), the account's
# permissions, "refused" for a server that will not rename onto a name that exists, and
# "unstated" for one that does not tell the account's rights (no MLST).
import logging
import os
import socket
import sys

from pyftpdlib.handlers import DTPHandler, FTPHandler, PassiveDTP
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

PIECE = 1024


def main():
    home, user, password, readonly, log = sys.argv[1:6]
    rate = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    cut_after = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    permissions = sys.argv[8] if len(sys.argv) > 8 else "elradfmwMT"
    rename_onto_existing = sys.argv[9] if len(sys.argv) > 9 else "replaces"
    rights = sys.argv[10] if len(sys.argv) > 10 else "stated"
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm=permissions)
    locked = os.path.join(home, readonly)
    os.makedirs(locked, exist_ok=True)
    authorizer.override_perm(user, locked, perm="elr", recursive=True)

    def note(line):
        with open(log, "a") as f:
            f.write(line + "\n")

    cuts = {"left": 1 if cut_after > 0 else 0}

    class Listener(PassiveDTP):
        def listen(self, num):
            if rate:
                # Inherited by the data connection (set before the client is told where to
                # connect): the client's bytes wait on its side, where it can see them leave as
                # the server reads.
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            return super().listen(num)

    class Data(DTPHandler):
        def __init__(self, sock, cmd_channel):
            super().__init__(sock, cmd_channel)
            self._received = 0
            if rate:
                self.ac_in_buffer_size = PIECE

        def handle_read(self):
            super().handle_read()
            if self._closed:
                return
            self._received = self.tot_bytes_received
            if cuts["left"] and self._received >= cut_after:
                cuts["left"] -= 1
                self._resp = ("426 Connection closed; transfer aborted.", logging.info)
                self.close()
                self.cmd_channel.close()
                return
            if rate and not self.transfer_finished:
                def wake():
                    if not self._closed:
                        self.add_channel(events=self.ioloop.READ)
                self.del_channel()
                self.ioloop.call_later(PIECE / rate, wake)

        handle_read_event = handle_read  # the loop calls this name

    class Handler(FTPHandler):
        def on_login(self, username):
            note("login %s" % username)

        def ftp_STOR(self, file, mode="w"):
            note("stor %s" % os.path.basename(file))
            return super().ftp_STOR(file, mode)

        def ftp_MLST(self, path):
            if rights == "unstated":
                self.respond("502 Command not implemented.")
                return None
            return super().ftp_MLST(path)

        def ftp_RNTO(self, path):
            if rename_onto_existing == "refused" and self._rnfr and self.fs.lexists(path):
                self._rnfr = None
                self.respond("550 File exists.")
                return None
            return super().ftp_RNTO(path)

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.05
    Handler.passive_dtp = Listener
    Handler.dtp_handler = Data
    config_logging(level=logging.ERROR)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
