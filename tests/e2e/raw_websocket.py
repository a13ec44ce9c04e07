"""A WebSocket client that writes frames byte by byte, for what a real
client library would never send."""
import base64
import os
import socket
import struct
import time

GOOD_KEY = base64.b64encode(os.urandom(16)).decode()


def upgrade(port, key=GOOD_KEY, headers=(), receive_buffer=None):
    """A socket after the handshake, and the relay's answer's head; `receive_buffer` makes a slow reader."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(30)
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.connect(("127.0.0.1", port))
    lines = ["GET / HTTP/1.1", "Host: 127.0.0.1", "Upgrade: websocket", "Connection: Upgrade",
             f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13", *headers]
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            break
        head += chunk
    return sock, head.decode(errors="replace")


def frame(opcode, payload=b"", fin=True, length=None):
    """A masked client frame; `length` announces another length than the payload's (8 bytes of it)."""
    mask = os.urandom(4)
    head = bytes([(0x80 if fin else 0) | opcode])
    size = len(payload) if length is None else length
    if length is not None:
        head += bytes([0x80 | 127]) + struct.pack(">Q", size)
    elif size < 126:
        head += bytes([0x80 | size])
    elif size < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", size)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", size)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def close_frame(code):
    return frame(0x8, struct.pack(">H", code))


def read_frames(sock, deadline=30, ending=None):
    """(opcode, payload) of each frame until the relay closes the connection; `ending`, a list, gets how it
    ended: "close", "eof", "reset" or "open" when the deadline passed first."""
    ending = [] if ending is None else ending
    frames, data = [], b""
    end = time.monotonic() + deadline
    sock.settimeout(1)
    while time.monotonic() < end:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except ConnectionResetError:
            ending.append("reset")
            return frames
        if not chunk:
            ending.append("eof")
            return frames
        data += chunk
        while len(data) >= 2:
            size, at = data[1] & 0x7f, 2
            if size == 126:
                size, at = struct.unpack(">H", data[2:4])[0], 4
            elif size == 127:
                size, at = struct.unpack(">Q", data[2:10])[0], 10
            if len(data) < at + size:
                break
            frames.append((data[0] & 0x0f, data[at:at + size]))
            data = data[at + size:]
            if frames[-1][0] == 0x8:
                ending.append("close")
                return frames
    ending.append("open")
    return frames


def close_code(sock, deadline=30):
    """The code of the relay's close frame, or None when it closed without one."""
    for opcode, payload in read_frames(sock, deadline):
        if opcode == 0x8:
            return struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 1005
    return None
