#!/usr/bin/python3
"""Announces receivers over mDNS until stdin closes.

Argument: a JSON list of {"name", "port", "address", "txt": {...}, "host", "delay"}. A name given
twice is announced by a second, separate responder (a duplicate service on the network); "delay"
(seconds) registers a service that long after start-up.
"""
import json
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceInfo, Zeroconf

TYPE = "_googlecast._tcp.local."


def main():
    services = json.loads(sys.argv[1])
    responders = []
    seen = set()
    for i, s in enumerate(services):
        duplicate = s["name"] in seen
        seen.add(s["name"])
        if duplicate or not responders:
            responders.append(Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only))
        zc = responders[-1]
        info = ServiceInfo(
            TYPE,
            s["name"] + "." + TYPE,
            addresses=[socket.inet_aton(s.get("address", "127.0.0.1"))],
            port=s["port"],
            properties=s.get("txt", {}),
            server=s.get("host", "host-%d.local." % i),
        )
        register = lambda zc=zc, info=info, d=duplicate: zc.register_service(
            info, cooperating_responders=d, allow_name_change=False)
        if s.get("delay"):
            threading.Timer(s["delay"], register).start()
        else:
            register()
    print("ready", flush=True)
    sys.stdin.read()
    for zc in responders:
        zc.unregister_all_services()
        zc.close()


if __name__ == "__main__":
    main()
