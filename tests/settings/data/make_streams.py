#!/usr/bin/env python3
"""Writes the binary settings streams of the settings tests (tst_settings_older.cpp).

The older programs stored settings as a component stream: the signature "TPF0", the root
component (class name, object name, properties up to a 0 byte, child components up to a 0
byte), every value tagged with its type. The settings live in the defined property
"TSettings", each search line in a nested component with the defined property "TSearchLine".
Run from this folder; the output is committed.
"""
import struct

def short(s):
    b = s.encode('cp1252')
    return bytes([len(b)]) + b

def v_int(n):
    if -128 <= n <= 127:
        return b'\x02' + struct.pack('<b', n)
    if -32768 <= n <= 32767:
        return b'\x03' + struct.pack('<h', n)
    return b'\x04' + struct.pack('<i', n)

def v_str(s):
    try:
        b = s.encode('cp1252')
    except UnicodeEncodeError:
        return b'\x12' + struct.pack('<i', len(s.encode('utf-16-le')) // 2) + s.encode('utf-16-le')
    if len(b) < 256:
        return b'\x06' + bytes([len(b)]) + b
    return b'\x0c' + struct.pack('<i', len(b)) + b

def v_bool(b):
    return b'\x09' if b else b'\x08'

def component(cls, name, props, children=b''):
    return short(cls) + short(name) + props + b'\x00' + children + b'\x00'

def line(version, search, replace, look_in, match_case, whole_word, match_byte=False, ranges=None,
         search_type=0, prompt=False, highlight=0, skip=True):
    v = v_str(search) + v_str(replace) + v_int(0) + v_int(look_in) + v_bool(match_case) + v_bool(whole_word)
    if version >= 6:
        v += v_bool(match_byte)
    if version >= 7:
        v += v_int(ranges)
    if version >= 8:
        v += v_int(search_type) + v_bool(prompt)
    if version >= 9:
        v += v_bool(False) * 3
    if version >= 10:
        v += v_int(highlight)
    if version >= 11:
        v += v_bool(skip)
    return component('TSearchLine', '', short('TSearchLine') + v)

def settings(version, lines, signature=b'TPF0', start='/data/old', extra=b'', wrapped=False):
    v = (v_int(version) + v_str(start) + v_str('*.xls') + v_bool(False) + v_bool(True) + v_str('pw é')
         + v_bool(True) + v_str('/data/lines.txt') + v_int(0) + v_int(3) + v_bool(True) + v_bool(False))
    v += b'\x01' + b''.join(lines) + b'\x00'
    if version >= 3:
        v += v_str('/data/list.txt') + v_bool(False)
    if version >= 4:
        v += v_bool(True)
    if version >= 5:
        v += v_str('Revision') + v_str('0.5')
    if version >= 10:
        v += v_int(2)
    # A published property before the defined one, as the streaming system writes them.
    if wrapped:  # the same values inside a binary value
        v = b'\x0a' + struct.pack('<i', len(v)) + v
    props = short('Tag') + v_int(7) + short('TSettings') + v + extra
    return signature + component('TSettings', 'Settings1', props)

v2 = settings(2, [line(2, 'cat', 'dog', 1, True, False), line(2, 'a', 'b', 0, False, True)], signature=b'tpf0')
v11 = settings(11, [line(11, 'cat', 'dog\rhouse', 1, True, False, True, 0x8 | 0x10, 2, True, 1, False),
                    line(11, 'x' * 300, '日本', 0, False, True, False, 1, 1, False, 0, True)])
open('stream_v2.zdx', 'wb').write(v2)
open('stream_v2_binary.zdx', 'wb').write(
    settings(2, [line(2, 'cat', 'dog', 1, True, False), line(2, 'a', 'b', 0, False, True)], wrapped=True))
open('stream_v11.zdx', 'wb').write(v11)
open('stream_truncated.zdx', 'wb').write(v11[:150])
# The 300-character search text is the stream's only long string: its length now claims far
# more bytes than the file holds.
at = v11.index(b'\x0c' + struct.pack('<i', 300))
open('stream_lying_length.zdx', 'wb').write(v11[:at + 1] + struct.pack('<i', 0x7FFFFFF0) + v11[at + 5:])
