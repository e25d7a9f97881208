#!/usr/bin/env python3
"""Writes the wire target's seed corpus: frame payloads of each message and each value kind."""
import os
import struct

def head(major, n):
    if n < 24:
        return bytes([major << 5 | n])
    for info, fmt in ((24, '>B'), (25, '>H'), (26, '>I'), (27, '>Q')):
        if n < 1 << (8 * struct.calcsize(fmt)):
            return bytes([major << 5 | info]) + struct.pack(fmt, n)

def enc(v):
    if v is None:
        return b'\xf6'
    if v is True:
        return b'\xf5'
    if v is False:
        return b'\xf4'
    if isinstance(v, Tag):
        return head(6, v.tag) + enc(v.value)
    if isinstance(v, int):
        return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, float):
        return b'\xfb' + struct.pack('>d', v)
    if isinstance(v, str):
        b = v.encode()
        return head(3, len(b)) + b
    if isinstance(v, list):
        return head(4, len(v)) + b''.join(enc(x) for x in v)
    if isinstance(v, dict):
        return head(5, len(v)) + b''.join(enc(k) + enc(x) for k, x in v.items())
    raise TypeError(v)

class Tag:
    def __init__(self, tag, value):
        self.tag, self.value = tag, value


def invoke(name, kind, args, **extra):
    m = {'op': 'invoke', 'id': 7, 'obj': 1, 'name': name, 'kind': kind, 'args': args}
    m.update(extra)
    return m

seeds = {
    'hello': {'op': 'hello', 'v': 1},
    'release': {'op': 'release', 'obj': 3},
    'scalars': invoke('Echo', 'call', [None, True, 42, -5, 2 ** 40, 1.5, 'text']),
    'tagged': invoke('Echo', 'call', [Tag(40000, 2), Tag(40001, 45000.5), Tag(40002, 123456), Tag(40003, -2146826281)]),
    'array1d': invoke('Value', 'put', [], value=Tag(40004, [[0, 3], [1, 'a', 2.5]])),
    'array2d': invoke('Value', 'put', [], value=Tag(40004, [[1, 2], [1, 2], [1, 2, 3, 4]])),
    'named': invoke('Find', 'call', ['x'], named={'LookAt': 2, 'MatchCase': False}),
    'reply': {'id': 7, 'error': {'hr': -2146827284, 'source': 'S', 'description': 'D', 'helpFile': '', 'helpContext': 0}},
}
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'wire')
os.makedirs(folder, exist_ok=True)
for name, message in seeds.items():
    with open(os.path.join(folder, name + '.cbor'), 'wb') as f:
        f.write(enc(message))
