"""A WebSocket proxy in front of the relay, on a thread of its own: it delays
each message, in order, and can add keys of its own to a client's."""
import asyncio
import random
import ssl
import threading
import time

import websockets


class Proxy:
    def __init__(self, relay_url, most_delay_ms=0, seed=1, inject=None, cut_after=None, down_seconds=0, tls=None):
        """`inject(text)` sees each message the relay sends the joining client and
        returns key codes to send in that client's name; `cut_after` messages to
        it, its connection is cut, once, and for `down_seconds` after that every
        new connection is turned away, as a link that is down. `tls` (a
        certificate and its key) makes it speak wss://, as nginx or Caddy in
        front of a relay would."""
        self.relay_url = relay_url
        self.most_delay = most_delay_ms / 1000
        self.random = random.Random(seed)
        self.inject = inject
        self.injected = 0
        self.cut_after = cut_after
        self.cuts = 0
        self.down_seconds = down_seconds
        self.down_until = 0
        self.back_at = None  # when the first connection after the cut came through
        self.tls = tls
        self.bytes = []  # for each connection: [payload bytes from the client, payload bytes to it]
        self.links = []  # the open connections: (client, relay)
        self.loop = asyncio.new_event_loop()
        started = threading.Event()
        self.thread = threading.Thread(target=self.serve, args=(started,), daemon=True)
        self.thread.start()
        if not started.wait(30):
            raise RuntimeError("the proxy did not start")
        self.url = f"{'wss' if tls else 'ws'}://127.0.0.1:{self.port}"

    def serve(self, started):
        asyncio.set_event_loop(self.loop)

        async def start():
            context = None
            if self.tls:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(*self.tls)
            self.server = await websockets.serve(self.connection, "127.0.0.1", 0, compression=None, ssl=context)
            self.port = self.server.sockets[0].getsockname()[1]
            started.set()
        self.loop.run_until_complete(start())
        self.loop.run_forever()

    async def connection(self, client, path=None):
        if time.monotonic() < self.down_until:
            client.transport.abort()
            return
        if self.cuts and self.back_at is None:
            self.back_at = time.monotonic()
        relay = await websockets.connect(self.relay_url, compression=None)
        link = (client, relay)
        self.links.append(link)
        ids = iter(range(1, 1 << 62))
        joined = []
        counted = [0, 0]
        self.bytes.append(counted)

        def renumbered(text):
            # Keys numbered again, so that added keys and the client's own stay in one count.
            parts = text.split(" ")
            if parts[0] == "key" and self.inject:
                parts[1] = str(next(ids))
            return " ".join(parts)

        async def pump(source, target, upstream):
            forwarded = 0
            try:
                async for text in source:
                    counted[0 if upstream else 1] += len(text)
                    await asyncio.sleep(self.random.uniform(0, self.most_delay))
                    await target.send(renumbered(text) if upstream else text)
                    if upstream and text.startswith("join "):
                        joined.append(True)
                    if not upstream and self.inject and joined:
                        for key in self.inject(text):
                            self.injected += 1
                            await relay.send(f"key {next(ids)} 0 {key}")
                    forwarded += 0 if upstream else 1
                    if joined and forwarded == self.cut_after and not self.cuts:
                        self.cuts += 1
                        self.down_until = time.monotonic() + self.down_seconds
                        # As a broken link would: no close handshake on either side.
                        client.transport.abort()
                        relay.transport.abort()
            except websockets.ConnectionClosed:
                pass
            finally:
                await target.close()
        await asyncio.gather(pump(client, relay, True), pump(relay, client, False))
        self.links.remove(link)

    def cut_now(self, down_seconds):
        """Cuts every connection as a broken link would, and turns new ones away for `down_seconds`."""
        def cut():
            self.cuts += 1
            self.down_until = time.monotonic() + down_seconds
            for client, relay in self.links:
                client.transport.abort()
                relay.transport.abort()
        self.loop.call_soon_threadsafe(cut)

    def close(self):
        async def stop():
            self.server.close()
            await self.server.wait_closed()
        asyncio.run_coroutine_threadsafe(stop(), self.loop).result(30)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(30)
        self.loop.close()
