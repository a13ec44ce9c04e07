"""A page's DevTools socket of the browser's own, beside chromedriver's: commands
written to it in one write reach the browser together, so that no delay of this
process or of chromedriver can come between them, as between a key's press and
release, which would make a held key of it."""
import base64
import json
import os
import socket
import struct

import raw_websocket


class DevToolsSocket:
    def __init__(self, address, target):
        port = int(address.rsplit(":", 1)[1])
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /devtools/page/{target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.data = b""
        while b"\r\n\r\n" not in self.data:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.data += chunk
        head, _, self.data = self.data.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            self.sock.close()
            raise AssertionError(f"the browser refused its DevTools socket for {target}: {head.decode(errors='replace')}")
        self.next_id = 0

    def together(self, *commands):
        """Sends the (method, params) `commands` in one write; the results, once the browser has done each."""
        ids, frames = [], b""
        for method, params in commands:
            self.next_id += 1
            ids.append(self.next_id)
            frames += raw_websocket.frame(0x1, json.dumps({"id": self.next_id, "method": method,
                                                           "params": params}).encode())
        self.sock.sendall(frames)
        answers = {}
        while len(answers) < len(ids):
            message = json.loads(self.message())
            if message.get("id") in ids:
                answers[message["id"]] = message
        for number, (method, _) in zip(ids, commands):
            if "error" in answers[number]:
                raise AssertionError(f"DevTools {method}: {answers[number]['error']}")
        return [answers[number].get("result") for number in ids]

    def message(self):
        """The next whole message the browser sends (it sends each in one frame)."""
        while True:
            if len(self.data) >= 2:
                size, at = self.data[1] & 0x7f, 2
                if size == 126 and len(self.data) >= 4:
                    size, at = struct.unpack(">H", self.data[2:4])[0], 4
                elif size == 127 and len(self.data) >= 10:
                    size, at = struct.unpack(">Q", self.data[2:10])[0], 10
                if size < 126 or at > 2:
                    if len(self.data) >= at + size:
                        opcode, payload = self.data[0] & 0x0f, self.data[at:at + size]
                        self.data = self.data[at + size:]
                        if opcode == 0x8:
                            raise AssertionError("the browser closed its DevTools socket")
                        if opcode == 0x1:
                            return payload.decode()
                        continue
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("the browser closed its DevTools socket")
            self.data += chunk

    def close(self):
        self.sock.close()
