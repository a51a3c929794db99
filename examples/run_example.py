#!/usr/bin/env python3
"""Runs one example host as a test, in a scratch folder of its own.

  run_example.py KIND [--lib-dir DIR] [--service PROGRAM] -- [EMULATOR...] EXAMPLE

KIND says what the example needs around it:
  record_store   nothing
  fetch_kit      blowfish.dat (from --lib-dir), a web server on a free
                 loopback port serving bundle.zip, made by the zip tool
  plan_agent     the stand-in subscription service (--service) on a free
  profile_agent  loopback port (the account service), and WebServices.ini
                 pointing at it

Everything after "--" is the command that runs the example: the program,
after the cross build's emulator if there is one. The exit status is the
example's (non-zero when one of its checks failed), or 1 when what it needs
could not be set up.
"""

import argparse
import functools
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

BUNDLE_TEXT = "Release notes of the bundle the example downloads."

SERVICES = {
    "plan_agent": ("SubscriptionServices", "/KelmUserServices/SubscriptionMngt"),
    "profile_agent": ("AccountServices", "/KelmUserServices/AccountMngt"),
}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_web_server(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_service(program, scratch):
    """The service on a free port, started in the scratch folder (it reads
    the field codec key from WebServices.ini there, as the client does)."""
    for _ in range(5):
        port = free_port()
        service = subprocess.Popen([program, "--port", str(port)], cwd=scratch,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = service.stdout.readline()
        if "service on" in line:
            return service, port
        service.wait()  # the port was taken in between: try another
    raise RuntimeError("%s did not start" % program)


def run(command, scratch):
    print("running in %s: %s" % (scratch, " ".join(command)), flush=True)
    completed = subprocess.run(command, cwd=scratch, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=240)
    sys.stdout.write(completed.stdout.decode(errors="replace").replace("\r\n", "\n"))
    return completed.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["record_store", "fetch_kit"] + sorted(SERVICES))
    parser.add_argument("--lib-dir")
    parser.add_argument("--service")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="hostlibs-example-")
    service = web = None
    try:
        command = list(args.command)
        if args.kind == "fetch_kit":
            shutil.copy(os.path.join(args.lib_dir, "blowfish.dat"), scratch)
            www = os.path.join(scratch, "www")
            os.makedirs(os.path.join(www, "notes"))
            with open(os.path.join(www, "notes", "readme.txt"), "w") as readme:
                readme.write(BUNDLE_TEXT)
            subprocess.run(["zip", "-q", "-r", "bundle.zip", "notes"], cwd=www, check=True)
            shutil.rmtree(os.path.join(www, "notes"))
            web = start_web_server(www)
            command += ["127.0.0.1:%d" % web.server_address[1], BUNDLE_TEXT]
        elif args.kind in SERVICES:
            section, path = SERVICES[args.kind]
            service, port = start_service(args.service, scratch)
            with open(os.path.join(scratch, "WebServices.ini"), "w") as ini:
                ini.write("[%s]\naddress=http://127.0.0.1:%d%s\n" % (section, port, path))
        status = run(command, scratch)
        print("exit status %d" % status)
        return status
    except (OSError, RuntimeError, subprocess.SubprocessError) as problem:
        print("run_example: %s" % problem)
        return 1
    finally:
        if web is not None:
            web.shutdown()
        if service is not None:
            service.terminate()
            service.wait()
        # Give a program under wine a moment to let go of its files.
        for _ in range(10):
            try:
                shutil.rmtree(scratch)
                break
            except OSError:
                time.sleep(0.5)


if __name__ == "__main__":
    sys.exit(main())
