# The FTP server the FTP tests and the benchmark talk to: pyftpdlib on 127.0.0.1 with a free port,
# one user with a home folder. Prints the port on the first line of its output and ends when its
# standard input closes (so it never outlives the program that started it).
# Arguments: home folder, user, password.
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

home, user, password = sys.argv[1:4]
logging.basicConfig(level=logging.CRITICAL)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")


class Handler(FTPHandler):
    pass


Handler.authorizer = authorizer
Handler.banner = "test server ready"
Handler.auth_failed_timeout = 0  # answer a refused login at once

server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)


def watch_input():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=watch_input, daemon=True).start()
server.serve_forever(handle_exit=False)
