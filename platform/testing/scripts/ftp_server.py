# The FTP server of the tests: one user with a home folder and a read-only folder below it,
# listening on 127.0.0.1 on a free port, which it prints as its first line. Successful logins
# are appended to a log so a test can count the connections its client made.
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


def main():
    home, user, password, readonly, log = sys.argv[1:6]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    locked = os.path.join(home, readonly)
    os.makedirs(locked, exist_ok=True)
    authorizer.override_perm(user, locked, perm="elr", recursive=True)

    class Handler(FTPHandler):
        def on_login(self, username):
            with open(log, "a") as f:
                f.write("login %s\n" % username)

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.05
    config_logging(level=logging.ERROR)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
