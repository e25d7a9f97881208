#!/usr/bin/python3
"""Code-project fixtures and an independent reader for the server's tests.

  vbaproject.py bin PATH [--locked | --password PW] [--version 4] [--codepage N] [--unreached N]
                                                    write a vbaProject.bin
  vbaproject.py xlsm PATH [--locked | --password PW] [--version 4] [--codepage N] [--unreached N]
                     [--name NAME] [--bin FILE]     write a macro workbook holding one (or FILE as it is)
  vbaproject.py recast IN OUT [--version 4]         write IN's streams (read with olefile) anew as version 3 or 4
  vbaproject.py dump PATH [--password PW]           print a project (from .bin or .xlsm) as JSON

--unreached N pads the directory with N entries that no storage reaches (version 4 takes about
3 million before the FAT needs a DIFAT, which this writer does not write).
--locked locks the project for viewing without a password (its DPB value says "no password");
--password locks it with that password, stored as the salted SHA-1 hash structure. dump decodes
the PROJECT stream's CMG, DPB and GC values and, given a password, says whether it is the
project's.

The writer is our own small compound-file writer; the reader opens the container with olefile
and decompresses with its own few lines, so neither shares code with the server.
The project has a document module ThisWorkbook, a document module Sheet1, a standard module
Module1 (behind a fake compiled cache), a class module Class1 and a form Form1 (with its designer storage), plus a stream of 5000 bytes so
that the container has a chain of regular sectors.
"""
import hashlib
import json
import struct
import sys
import zipfile

ENDOFCHAIN, FREESECT, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
PROJECT_CLSID = "{5E1D1A1C-0B52-4E1B-A8C6-1D2A9F3C4B70}"

MODULE1 = ('Attribute VB_Name = "Module1"\r\n'
           'Option Explicit\r\n'
           '\r\n'
           '%s'
           'Sub Greet()\r\n'
           '    MsgBox "Hello from Acme Ltd"\r\n'
           'End Sub\r\n')
CLASS1 = ('VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  \'True\r\nEND\r\n'
          'Attribute VB_Name = "Class1"\r\nAttribute VB_GlobalNameSpace = False\r\n'
          'Attribute VB_Creatable = False\r\nAttribute VB_PredeclaredId = False\r\n'
          'Attribute VB_Exposed = False\r\n'
          'Public Owner As String\r\n'
          'Const Company = "Acme Ltd"\r\n')
FORM1 = ('VERSION 5.00\r\nBegin {C62A69F0-16DC-11CE-9E98-00AA00574A4F} Form1 \r\n'
         '   Caption         =   "Acme order"\r\n   ClientHeight    =   3000\r\n'
         '   StartUpPosition =   1  \'CenterOwner\r\nEnd\r\n'
         'Attribute VB_Name = "Form1"\r\nAttribute VB_GlobalNameSpace = False\r\n'
         'Attribute VB_Creatable = False\r\nAttribute VB_PredeclaredId = True\r\n'
         'Attribute VB_Exposed = False\r\n'
         'Private Sub UserForm_Click()\r\n    Me.Caption = "Acme"\r\nEnd Sub\r\n')
THISWORKBOOK = ('Attribute VB_Name = "ThisWorkbook"\r\nAttribute VB_Base = "0{00020819-0000-0000-C000-000000000046}"\r\n'
                'Attribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = False\r\n'
                'Attribute VB_PredeclaredId = True\r\nAttribute VB_Exposed = True\r\n'
                'Attribute VB_TemplateDerived = False\r\nAttribute VB_Customizable = True\r\n')
SHEET1 = THISWORKBOOK.replace('ThisWorkbook', 'Sheet1').replace('00020819', '00020820')


# --- compression (MS-OVBA 2.4.1) -----------------------------------------------------------

def compress_literal(data):
    """A valid container that uses literal tokens only (simple, and independent of the server)."""
    out = bytearray(b'\x01')
    for start in range(0, len(data), 4096):
        chunk = data[start:start + 4096]
        body = bytearray()
        for i in range(0, len(chunk), 8):
            body.append(0)
            body += chunk[i:i + 8]
        if len(body) <= 4096:
            out += struct.pack('<H', 0xB000 | (len(body) - 1)) + body
        else:
            out += struct.pack('<H', 0x3000 | 4095) + chunk + b'\0' * (4096 - len(chunk))
    return bytes(out)


def decompress(data):
    assert data[0] == 1, 'bad signature'
    out = bytearray()
    pos = 1
    while pos < len(data):
        header = struct.unpack_from('<H', data, pos)[0]
        assert (header >> 12) & 7 == 3, 'bad chunk signature'
        end = min(len(data), pos + (header & 0xFFF) + 3)
        pos += 2
        if not header & 0x8000:
            out += data[pos:pos + 4096]
            pos += 4096
            continue
        start = len(out)
        while pos < end:
            flags = data[pos]
            pos += 1
            for bit in range(8):
                if pos >= end:
                    break
                if not flags & (1 << bit):
                    out.append(data[pos])
                    pos += 1
                    continue
                token = struct.unpack_from('<H', data, pos)[0]
                pos += 2
                diff = len(out) - start
                bits = max((diff - 1).bit_length(), 4)
                length = (token & (0xFFFF >> bits)) + 3
                offset = (token >> (16 - bits)) + 1
                assert offset <= diff, 'copy before chunk'
                for _ in range(length):
                    out.append(out[-offset])
    return bytes(out)


def encrypt(data, seed=0x17):
    """The obfuscation of the PROJECT stream's CMG, DPB and GC values (MS-OVBA 2.4.3.2)."""
    proj_key = sum(PROJECT_CLSID.encode('ascii')) & 0xFF
    version_enc, proj_key_enc = seed ^ 2, seed ^ proj_key
    out = [seed, version_enc, proj_key_enc]
    state = {'u1': proj_key, 'e1': proj_key_enc, 'e2': version_enc}

    def put(b):
        e = b ^ ((state['e2'] + state['u1']) & 0xFF)
        out.append(e)
        state['e2'], state['e1'], state['u1'] = state['e1'], e, b

    for _ in range((seed & 6) // 2):
        put(0x2A)
    for b in struct.pack('<I', len(data)):
        put(b)
    for b in data:
        put(b)
    return bytes(out).hex().upper()


def decrypt(text):
    """The inverse of encrypt (MS-OVBA 2.4.3.3): the data of an obfuscated value."""
    d = bytes.fromhex(text)
    seed, version_enc, proj_key_enc = d[0], d[1], d[2]
    assert seed ^ version_enc == 2, 'bad version'
    state = {'u1': seed ^ proj_key_enc, 'e1': proj_key_enc, 'e2': version_enc}
    pos = 3

    def get():
        nonlocal pos
        e = d[pos]
        pos += 1
        b = e ^ ((state['e2'] + state['u1']) & 0xFF)
        state['e2'], state['e1'], state['u1'] = state['e1'], e, b
        return b

    for _ in range((seed & 6) // 2):
        get()
    length = struct.unpack('<I', bytes(get() for _ in range(4)))[0]
    return bytes(get() for _ in range(length))


# --- project password (MS-OVBA 2.4.4) --------------------------------------------------------

def encode_nulls(data):
    """0x00 bytes stored as 0x01; bit i set when byte i was not 0x00 (2.4.4.2)."""
    bits = 0
    for i, b in enumerate(data):
        if b:
            bits |= 1 << i
    return bits, bytes(b or 1 for b in data)


def decode_nulls(data, bits):
    return bytes(b if bits & (1 << i) else 0 for i, b in enumerate(data))


def password_hash(password, key):
    return hashlib.sha1(password + key).digest()  # 2.4.4.4


def hash_structure(password, codepage=1252):
    """The 29-byte password hash structure (2.4.4.1). The salt is chosen so that the salt and
    the hash both hold 0x00 bytes, which the structure has to encode."""
    pw = password.encode('cp%d' % codepage)
    for n in range(1 << 16):
        key = bytes([0, n & 0xFF, 0, n >> 8 | 0x40])
        digest = password_hash(pw, key)
        if 0 in digest:
            break
    key_bits, key_stored = encode_nulls(key)
    hash_bits, hash_stored = encode_nulls(digest)
    bits = (key_bits & 0xF) | hash_bits << 4
    return b'\xff' + struct.pack('<I', bits)[:3] + key_stored + hash_stored + b'\0'


def read_hash_structure(data):
    if len(data) != 29 or data[0] != 0xFF or data[28] != 0:
        return None
    bits = struct.unpack('<I', data[1:4] + b'\0')[0]
    return decode_nulls(data[4:8], bits & 0xF), decode_nulls(data[8:28], bits >> 4)


# --- compound file writer --------------------------------------------------------------------

class Node:
    def __init__(self, name, kind, data=b''):
        self.name, self.kind, self.data = name, kind, data
        self.children = {}
        self.clsid, self.created, self.modified = b'\0' * 16, 0, 0
        self.left = self.right = self.child = NOSTREAM


def write_cfb(streams, version=3, meta=None, unreached=0):
    """streams: {"A/B": bytes}; meta: {"A" or "": (clsid16, created, modified)}; unreached: how many
    stream entries to add that no storage's tree reaches (what a hostile file pads itself with)."""
    shift = 9 if version == 3 else 12
    ss = 1 << shift
    root = Node('Root Entry', 5)
    for path, data in streams.items():
        node = root
        parts = path.split('/')
        for p in parts[:-1]:
            node = node.children.setdefault(p.upper(), Node(p, 1))
        node.children[parts[-1].upper()] = Node(parts[-1], 2, data)
    for path, (clsid, created, modified) in (meta or {}).items():
        node = root
        for p in filter(None, path.split('/')):
            node = node.children[p.upper()]
        node.clsid, node.created, node.modified = clsid, created, modified

    entries = []

    def number(node):
        node.id = len(entries)
        entries.append(node)
        kids = sorted(node.children.values(), key=lambda n: (len(n.name), n.name.upper()))
        for k in kids:
            number(k)

        def tree(items):  # a balanced binary search tree of the siblings
            if not items:
                return NOSTREAM
            mid = len(items) // 2
            items[mid].left, items[mid].right = tree(items[:mid]), tree(items[mid + 1:])
            return items[mid].id
        node.child = tree(kids)
    number(root)

    sectors, fat = [], []

    def chain(data):
        if not data:
            return ENDOFCHAIN
        first = len(sectors)
        count = (len(data) + ss - 1) // ss
        for i in range(count):
            sectors.append(data[i * ss:(i + 1) * ss].ljust(ss, b'\0'))
            fat.append(first + i + 1 if i + 1 < count else ENDOFCHAIN)
        return first

    mini, minifat = bytearray(), []
    for e in entries:
        if e.kind != 2:
            continue
        if not e.data:
            e.start = ENDOFCHAIN
        elif len(e.data) >= 4096:
            e.start = chain(e.data)
        else:
            first, count = len(minifat), (len(e.data) + 63) // 64
            minifat += [first + i + 1 if i + 1 < count else ENDOFCHAIN for i in range(count)]
            mini += e.data.ljust(count * 64, b'\0')
            e.start = first
    root.start, root.data = chain(bytes(mini)), bytes(mini)
    minifat_bytes = b''.join(struct.pack('<I', v) for v in minifat)
    if minifat_bytes:
        minifat_bytes = minifat_bytes.ljust((len(minifat_bytes) + ss - 1) // ss * ss, b'\xff')
    minifat_start = chain(minifat_bytes)

    dirbytes = bytearray()
    for e in entries:
        name = e.name.encode('utf-16le') + b'\0\0'
        size = len(e.data) if e.kind in (2, 5) else 0
        start = e.start if e.kind in (2, 5) else 0
        dirbytes += (name.ljust(64, b'\0') + struct.pack('<HBBIII', len(name), e.kind, 1, e.left, e.right, e.child)
                     + e.clsid + struct.pack('<IQQIQ', 0, e.created, e.modified, start, size))
    lost = 'Unreached'.encode('utf-16le') + b'\0\0'
    dirbytes += (lost.ljust(64, b'\0') + struct.pack('<HBBIII', len(lost), 2, 1, NOSTREAM, NOSTREAM, NOSTREAM)
                 + b'\0' * 20 + struct.pack('<QQIQ', 0, 0, ENDOFCHAIN, 0)) * unreached
    per = ss // 128
    while len(dirbytes) % ss:
        dirbytes += b'\0' * 64 + struct.pack('<HBBIII', 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + b'\0' * 48
    dir_start = chain(bytes(dirbytes))
    dir_sectors = len(dirbytes) // ss

    nfat = 1
    while (len(sectors) + nfat) > nfat * (ss // 4):
        nfat += 1
    assert nfat <= 109, 'no DIFAT is written here'
    fat_start = len(sectors)
    fat += [FATSECT] * nfat
    fat += [FREESECT] * (nfat * (ss // 4) - len(fat))
    fat_bytes = b''.join(struct.pack('<I', v) for v in fat)
    header = (bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16
              + struct.pack('<HHHHH', 0x3E, version, 0xFFFE, shift, 6) + b'\0' * 6
              + struct.pack('<IIIIIIIII', dir_sectors if version == 4 else 0, nfat, dir_start, 0, 4096,
                            minifat_start, len(minifat_bytes) // ss, ENDOFCHAIN, 0)
              + b''.join(struct.pack('<I', fat_start + i if i < nfat else FREESECT) for i in range(109)))
    return header.ljust(ss, b'\0') + b''.join(sectors) + fat_bytes


# --- the project -------------------------------------------------------------------------------

# The project's name ("--name NAME"); the application calls a new project "VBAProject".
PROJECT_NAME = 'AcmeProject'


def rec(rid, data):
    return struct.pack('<HI', rid, len(data)) + data


def dir_stream(modules, codepage=1252):
    d = rec(0x01, struct.pack('<I', 1)) + rec(0x02, struct.pack('<I', 0x409)) + rec(0x14, struct.pack('<I', 0x409))
    d += rec(0x03, struct.pack('<H', codepage)) + rec(0x04, PROJECT_NAME.encode('ascii'))
    d += rec(0x05, b'') + rec(0x40, b'') + rec(0x06, b'') + rec(0x3D, b'') + rec(0x07, struct.pack('<I', 0))
    d += rec(0x08, struct.pack('<I', 0)) + struct.pack('<HIIH', 0x09, 4, 1, 2) + rec(0x0C, b'') + rec(0x3C, b'')
    libid = b'*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#stdole2.tlb#OLE Automation'
    d += rec(0x16, b'stdole') + rec(0x3E, 'stdole'.encode('utf-16le'))
    d += rec(0x0D, struct.pack('<I', len(libid)) + libid + struct.pack('<IH', 0, 0))
    d += rec(0x0F, struct.pack('<H', len(modules))) + rec(0x13, struct.pack('<H', 0xFFFF))
    for name, kind, offset in modules:
        n = name.encode('ascii')
        d += rec(0x19, n) + rec(0x47, name.encode('utf-16le')) + rec(0x1A, n) + rec(0x32, name.encode('utf-16le'))
        d += rec(0x1C, b'') + rec(0x48, b'') + rec(0x31, struct.pack('<I', offset)) + rec(0x1E, struct.pack('<I', 0))
        d += rec(0x2C, struct.pack('<H', 0xFFFF)) + rec(0x21 if kind == 'Module' else 0x22, b'') + rec(0x2B, b'')
    return d + rec(0x10, b'')


# A comment line in Module1 whose bytes mean different letters in different code pages.
NOTES = {1252: "' Caf\u00e9 cr\u00e8me\r\n", 1251: "' \u041f\u0440\u0438\u0432\u0435\u0442\r\n"}


def project_bin(locked=False, version=3, codepage=1252, password=None, unreached=0):
    cache = bytes(range(256)) * 2  # stands for the compiled cache before the source
    enc = 'cp%d' % codepage
    module1 = MODULE1 % NOTES.get(codepage, '')
    modules = [('ThisWorkbook', 'Document', 0), ('Sheet1', 'Document', 0), ('Module1', 'Module', len(cache)),
               ('Class1', 'Class', 0), ('Form1', 'Class', 0)]
    project = ('ID="%s"\r\nDocument=ThisWorkbook/&H00000000\r\nDocument=Sheet1/&H00000000\r\n'
               'Module=Module1\r\nClass=Class1\r\nBaseClass=Form1\r\nName="' + PROJECT_NAME + '"\r\nHelpContextID="0"\r\n'
               'VersionCompatible32="393222000"\r\nCMG="%s"\r\nDPB="%s"\r\nGC="%s"\r\n\r\n'
               '[Host Extender Info]\r\n&H00000001={3832D640-CF90-11CF-8E43-00A0C911005A};VBE;&H00000000\r\n'
               '\r\n[Workspace]\r\nThisWorkbook=0, 0, 0, 0, C\r\n') % (
        PROJECT_CLSID, encrypt(b'\1\0\0\0' if password else b'\0\0\0\0', 0x31),
        encrypt(hash_structure(password, codepage) if password else b'\0', 0x25),
        encrypt(b'\0' if locked or password else b'\xff'))
    streams = {
        'PROJECT': project.encode('ascii'),
        'PROJECTwm': b'ThisWorkbook\0T\0h\0i\0s\0W\0o\0r\0k\0b\0o\0o\0k\0\0\0\0',
        'VBA/_VBA_PROJECT': b'\xcc\x61\xb5\x00\x00\x01\x00' + bytes(range(200)),
        'VBA/dir': compress_literal(dir_stream(modules, codepage)),
        'VBA/ThisWorkbook': compress_literal(THISWORKBOOK.encode(enc)),
        'VBA/Sheet1': compress_literal(SHEET1.encode(enc)),
        'VBA/Module1': cache + compress_literal(module1.encode(enc)),
        'VBA/Class1': compress_literal(CLASS1.encode(enc)),
        'VBA/Form1': compress_literal(FORM1.encode(enc)),
        'Form1/f': b'\x00\x04\x18\x00' + bytes(20),  # the form's designer data, opaque here
        'Form1/o': b'',
        'VBA/__SRP_0': bytes((i * 7) & 0xFF for i in range(5000)),
    }
    meta = {'': (bytes(range(16)), 0, 0), 'VBA': (b'\0' * 16, 131000000000000000, 132000000000000000)}
    return write_cfb(streams, version, meta, unreached)


def write_xlsm(path, locked=False, codepage=1252, password=None, version=3, project=None, unreached=0):
    import tempfile
    import xlsxwriter
    with tempfile.NamedTemporaryFile(suffix='.bin', delete=False) as f:
        f.write(project if project is not None else project_bin(locked, version, codepage, password, unreached))
    wb = xlsxwriter.Workbook(path)
    wb.set_vba_name('ThisWorkbook')
    ws = wb.add_worksheet()
    ws.set_vba_name('Sheet1')
    ws.write_string(0, 0, 'Acme Ltd')
    wb.add_vba_project(f.name)
    wb.close()


def recast(source, target, version):
    """The streams of any compound file, written anew by write_cfb (storage metadata is not kept)."""
    import olefile
    ole = olefile.OleFileIO(source)
    streams = {'/'.join(p): ole.openstream(p).read() for p in ole.listdir()}
    open(target, 'wb').write(write_cfb(streams, version))


def project_state(text, codepage, password):
    """The PROJECT stream's protection values, decoded."""
    values = {}
    for line in text.split(b'\r\n'):
        if line.startswith(b'['):
            break
        key, _, value = line.partition(b'=')
        if key in (b'CMG', b'DPB', b'GC'):
            values[key.decode()] = decrypt(value.strip(b'"').decode())
    state = {'protection_state': values['CMG'].hex(), 'visible': values['GC'] != b'\0',
             'password': values['DPB'].hex()}
    stored = read_hash_structure(values['DPB'])
    if stored and password is not None:
        state['password_matches'] = password_hash(password.encode('cp%d' % codepage), stored[0]) == stored[1]
    return state


def dump(path, password=None):
    import io
    import olefile
    data = open(path, 'rb').read()
    if data[:2] == b'PK':
        data = zipfile.ZipFile(path).read('xl/vbaProject.bin')
    ole = olefile.OleFileIO(io.BytesIO(data))
    d = decompress(ole.openstream('VBA/dir').read())
    pos, modules, current, codepage = 0, [], None, 1252
    while pos + 6 <= len(d):
        rid, size = struct.unpack_from('<HI', d, pos)
        if rid == 0x09:
            size = 6
        body = d[pos + 6:pos + 6 + size]
        pos += 6 + size
        if rid == 0x03:
            codepage = struct.unpack('<H', body)[0]
        elif rid == 0x19:
            current = {'name': body.decode('ascii')}
            modules.append(current)
        elif rid == 0x1A:
            current['stream'] = body.decode('ascii')
        elif rid == 0x31:
            current['offset'] = struct.unpack('<I', body)[0]
        elif rid == 0x10:
            break
    for m in modules:
        raw = ole.openstream('VBA/' + m['stream']).read()
        try:
            m['source'] = decompress(raw[m['offset']:]).decode('cp%d' % codepage)
        except (AssertionError, IndexError, UnicodeDecodeError) as e:
            m['source'] = None  # a stream that holds no source (a test put other bytes there)
            m['error'] = str(e)
    streams = {'/'.join(p): hashlib.sha1(ole.openstream(p).read()).hexdigest() for p in ole.listdir()}
    times = {'/'.join(p): [str(ole.getctime(p)), str(ole.getmtime(p))] for p in ole.listdir(streams=False, storages=True)}
    result = {'modules': modules, 'streams': streams, 'storage_times': times, 'root_clsid': ole.root.clsid,
              'vba_project': ole.openstream('VBA/_VBA_PROJECT').read().hex(),
              'project': project_state(ole.openstream('PROJECT').read(), codepage, password)}
    print(json.dumps(result, sort_keys=True))


if __name__ == '__main__':
    args = sys.argv[1:]
    codepage = int(args[args.index('--codepage') + 1]) if '--codepage' in args else 1252
    password = args[args.index('--password') + 1] if '--password' in args else None
    if '--name' in args:
        PROJECT_NAME = args[args.index('--name') + 1]
    version = int(args[args.index('--version') + 1]) if '--version' in args else 3
    unreached = int(args[args.index('--unreached') + 1]) if '--unreached' in args else 0
    if args[0] == 'bin':
        open(args[1], 'wb').write(project_bin('--locked' in args, version, codepage, password, unreached))
    elif args[0] == 'xlsm':
        project = open(args[args.index('--bin') + 1], 'rb').read() if '--bin' in args else None
        write_xlsm(args[1], '--locked' in args, codepage, password, version, project, unreached)
    elif args[0] == 'recast':
        recast(args[1], args[2], version)
    elif args[0] == 'dump':
        dump(args[1], password)
