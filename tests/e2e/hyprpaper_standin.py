#!/usr/bin/python3
"""A stand-in for hyprpaper's socket: SOCKET takes one text request per connection, as hyprpaper
reads it (one read of at most 1024 bytes), appends it as a line to LOG and answers "ok". With
--refuse it answers every wallpaper request with an error, as hyprpaper does for a monitor it
does not know. The socket exists once it listens."""
import os
import socket
import sys


def main():
    path, log = sys.argv[1], sys.argv[2]
    refuse = "--refuse" in sys.argv[3:]
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path + ".new")
    server.listen(16)
    os.rename(path + ".new", path)
    while True:
        connection, _ = server.accept()
        request = connection.recv(1024).decode("utf-8", "surrogateescape")
        with open(log, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write(request + "\n")
        answer = "ok"
        if refuse and request.startswith("wallpaper "):
            answer = "wallpaper failed (no such monitor)"
        connection.sendall(answer.encode())
        connection.close()


if __name__ == "__main__":
    main()
