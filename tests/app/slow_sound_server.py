#!/usr/bin/python3
"""A web page with one sound, served on 127.0.0.1 for the close tests.

The page is one button over the whole page (colour #2a7f62, so a test finds
it on a screenshot) that plays the sound. The player's own requests (with a
Range header) get a short tone; the page's other requests for the sound are
refused, so the page hands the sound's address to the program. The
program's request (User-Agent "Orvex...") gets 50 MB declared and 1 KB
every 100 ms.

Usage: slow_sound_server.py EVENTS_FILE
Writes "port N" first, "page T" when the page is asked for, then "started T" when the program's download begins
and "dropped T" when the program lets go of it (T: seconds since the epoch).
"""
import http.server
import io
import math
import socketserver
import struct
import sys
import threading
import time
import wave

events_path = sys.argv[1]
events_lock = threading.Lock()


def note(text):
    with events_lock, open(events_path, 'a') as f:
        f.write(text + '\n')


def tone():
    out = io.BytesIO()
    w = wave.open(out, 'wb')
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * 440 * i / 44100)))
                           for i in range(44100)))
    w.close()
    return out.getvalue()


TONE = b''
PAGE = b"""<!doctype html><html><head><title>Slow sound</title></head>
<body style="margin:0;background:#2a7f62">
<button style="position:fixed;left:0;top:0;width:100%;height:100%;border:0;background:#2a7f62;color:#2a7f62"
 onclick="document.getElementById('a').play()">Slow sound</button>
<audio id="a" src="/slow.wav" preload="none"></audio></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith('/page'):
            note('page %f' % time.time())
            self.answer(200, 'text/html', PAGE)
        elif not self.path.startswith('/slow.wav'):
            self.answer(404, 'text/plain', b'none')
        elif self.headers.get('User-Agent', '').startswith('Orvex'):
            self.trickle()
        elif self.headers.get('Range'):
            self.answer(200, 'audio/wav', TONE)
        else:
            self.answer(404, 'text/plain', b'none')

    def answer(self, status, kind, body):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(body)

    def trickle(self):
        self.send_response(200)
        self.send_header('Content-Type', 'audio/wav')
        self.send_header('Content-Length', '50000000')
        self.send_header('Connection', 'close')
        self.end_headers()
        note('started %.3f' % time.time())
        try:
            for _ in range(1200):
                self.wfile.write(TONE[:1024])
                self.wfile.flush()
                time.sleep(0.1)
            note('ran out %.3f' % time.time())
        except (BrokenPipeError, ConnectionResetError):
            note('dropped %.3f' % time.time())


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(('127.0.0.1', 0), Handler)
# The port first: the server already listens, and a test can go on while
# the tone is made.
note('port %d' % server.server_address[1])
TONE = tone()
server.serve_forever()
