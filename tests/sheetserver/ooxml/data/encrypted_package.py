#!/usr/bin/python3
"""Encrypted workbooks for the tests, written independently of the server's C++: the key
derivation and ciphers here are python3-cryptography's and hashlib's, the container is a minimal
compound-file writer of our own, and every file written is decrypted again with
python3-msoffcrypto-tool (an independent reader) before it is used.

  encrypted_package.py agile PLAIN OUT PASSWORD [--hash SHA1|SHA512] [--spin N] [--tamper]
  encrypted_package.py standard PLAIN OUT PASSWORD
  encrypted_package.py decrypt IN OUT PASSWORD      (exit 2 when the password is wrong)
"""
import argparse
import base64
import hashlib
import hmac
import io
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

END, FREE, FATSECT, DIFSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC
SECTOR, MINI, CUTOFF = 512, 64, 4096


def compound_file(streams):
    """A version-3 compound file holding the streams (name, bytes) below its root."""
    sectors, fat = [], []

    def chain(data, size):
        n = (len(data) + size - 1) // size
        return n, [data[i * size:(i + 1) * size].ljust(size, b"\0") for i in range(n)]

    def put(data):
        n, blocks = chain(data, SECTOR)
        start = len(sectors)
        for i, block in enumerate(blocks):
            sectors.append(block)
            fat.append(start + i + 1 if i + 1 < n else END)
        return start if n else END

    ministream, minifat, placed = b"", [], []
    for name, data in streams:
        if len(data) < CUTOFF:
            n, blocks = chain(data, MINI)
            start = len(ministream) // MINI
            minifat += [start + i + 1 if i + 1 < n else END for i in range(n)]
            ministream += b"".join(blocks)
            placed.append((name, start if n else END, len(data)))
        else:
            placed.append((name, None, data))
    placed = [(n, put(d) if s is None else s, len(d) if s is None else d) for n, s, d in placed]
    ministream_start = put(ministream)
    minifat_bytes = struct.pack("<%dI" % len(minifat), *minifat)
    minifat_start = put(minifat_bytes) if minifat else END

    def entry(name, kind, start, size, child=FREE, right=FREE):
        e = bytearray(128)
        encoded = name.encode("utf-16-le")
        e[0:len(encoded)] = encoded
        struct.pack_into("<HBB", e, 64, len(encoded) + 2, kind, 1)
        struct.pack_into("<III", e, 68, FREE, right, child)
        struct.pack_into("<II", e, 116, start, size)
        return bytes(e)

    entries = [entry("Root Entry", 5, ministream_start, len(ministream), child=1)]
    for i, (name, start, size) in enumerate(placed):
        entries.append(entry(name, 2, start, size, right=i + 2 if i + 1 < len(placed) else FREE))
    directory_start = put(b"".join(entries))
    # The FAT covers itself and the DIFAT sectors that list its sectors beyond the header's 109.
    per, fat_count, difat_count = SECTOR // 4, 0, 0
    while True:
        need_fat = (len(sectors) + fat_count + difat_count + per - 1) // per
        need_difat = max(0, (need_fat - 109 + per - 2) // (per - 1))
        if (need_fat, need_difat) == (fat_count, difat_count):
            break
        fat_count, difat_count = need_fat, need_difat
    fat_start = len(sectors)
    difat_start = fat_start + fat_count
    fat += [FATSECT] * fat_count + [DIFSECT] * difat_count
    fat += [FREE] * (fat_count * per - len(fat))
    fat_bytes = struct.pack("<%dI" % len(fat), *fat)
    fat_sectors = [fat_start + i for i in range(fat_count)]
    difat_bytes = b""
    for d in range(difat_count):
        listed = fat_sectors[109 + d * (per - 1):109 + (d + 1) * (per - 1)]
        listed += [FREE] * (per - 1 - len(listed))
        difat_bytes += struct.pack("<%dI" % per, *listed, difat_start + d + 1 if d + 1 < difat_count else END)
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 0x28, 0, fat_count, directory_start, 0, CUTOFF, minifat_start,
                     (len(minifat_bytes) + SECTOR - 1) // SECTOR, difat_start if difat_count else END, difat_count)
    difat = fat_sectors[:109] + [FREE] * (109 - min(fat_count, 109))
    struct.pack_into("<109I", header, 0x4C, *difat)
    return bytes(header) + b"".join(sectors) + fat_bytes + difat_bytes


def aes(key, data, iv=None, decrypt=False):
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv) if iv else modes.ECB())
    op = cipher.decryptor() if decrypt else cipher.encryptor()
    return op.update(data) + op.finalize()


def pad(data, block=16):
    return data + b"\0" * (-len(data) % block)


def agile(zip_bytes, password, hash_name="SHA512", spin=100000, tamper=False):
    H = getattr(hashlib, hash_name.lower())
    # SHA-1 comes with AES-128, as its writers pair them (a longer key would be filled up).
    hash_size = H().digest_size
    key_bytes = 16 if hash_size < 32 else 32
    key_salt, enc_salt, secret = os.urandom(16), os.urandom(16), os.urandom(key_bytes)
    verifier, hmac_key = os.urandom(16), os.urandom(hash_size)

    h = H(enc_salt + password.encode("utf-16-le")).digest()
    for i in range(spin):
        h = H(struct.pack("<I", i) + h).digest()

    def key_for(block):
        return H(h + bytes.fromhex(block)).digest()[:key_bytes].ljust(key_bytes, b"\x36")

    def iv_for(suffix):
        return H(key_salt + suffix).digest()[:16]

    stream = struct.pack("<Q", len(zip_bytes)) + b"".join(
        aes(secret, pad(zip_bytes[at:at + 4096]), iv_for(struct.pack("<I", index)))
        for index, at in enumerate(range(0, len(zip_bytes), 4096)))
    mac = hmac.new(hmac_key, stream, H).digest()
    if tamper:  # one byte of the last segment changed after the HMAC was taken
        stream = stream[:-1] + bytes([stream[-1] ^ 1])
    b64 = lambda b: base64.b64encode(b).decode()
    common = ('saltSize="16" blockSize="16" keyBits="%d" hashSize="%d" cipherAlgorithm="AES" '
              'cipherChaining="ChainingModeCBC" hashAlgorithm="%s"' % (key_bytes * 8, hash_size, hash_name))
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<keyData %s saltValue="%s"/>' % (common, b64(key_salt)) +
           '<dataIntegrity encryptedHmacKey="%s" encryptedHmacValue="%s"/>' % (
               b64(aes(secret, pad(hmac_key), iv_for(bytes.fromhex("5fb2ad010cb9e1f6")))),
               b64(aes(secret, pad(mac), iv_for(bytes.fromhex("a0677f02b22c8433"))))) +
           '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<p:encryptedKey spinCount="%d" %s saltValue="%s" encryptedVerifierHashInput="%s" '
           'encryptedVerifierHashValue="%s" encryptedKeyValue="%s"/></keyEncryptor></keyEncryptors></encryption>' % (
               spin, common, b64(enc_salt),
               b64(aes(key_for("fea7d2763b4b9e79"), pad(verifier), enc_salt)),
               b64(aes(key_for("d7aa0f6d3061344e"), pad(H(verifier).digest()), enc_salt)),
               b64(aes(key_for("146e0be7abacd0d6"), pad(secret), enc_salt))))
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    return compound_file([("EncryptionInfo", info), ("EncryptedPackage", stream)])


def standard(zip_bytes, password):
    salt, verifier = os.urandom(16), os.urandom(16)
    h = hashlib.sha1(salt + password.encode("utf-16-le")).digest()
    for i in range(50000):
        h = hashlib.sha1(struct.pack("<I", i) + h).digest()
    h = hashlib.sha1(h + struct.pack("<I", 0)).digest()
    x1 = hashlib.sha1(bytes(b ^ 0x36 for b in h.ljust(64, b"\0")[:20]) + b"\x36" * 44).digest()
    x2 = hashlib.sha1(bytes(b ^ 0x5C for b in h.ljust(64, b"\0")[:20]) + b"\x5c" * 44).digest()
    key = (x1 + x2)[:16]
    csp = "AES provider\0".encode("utf-16-le")  # a free-form name; readers ignore it
    header = struct.pack("<IIIIIIII", 0x24, 0, 0x660E, 0x8004, 128, 0x18, 0, 0) + csp
    info = struct.pack("<HHII", 4, 2, 0x24, len(header)) + header
    info += struct.pack("<I", 16) + salt + aes(key, verifier)
    info += struct.pack("<I", 20) + aes(key, pad(hashlib.sha1(verifier).digest()))
    stream = struct.pack("<Q", len(zip_bytes)) + aes(key, pad(zip_bytes))
    return compound_file([("EncryptionInfo", info), ("EncryptedPackage", stream)])


def decrypt(data, password):
    """The package decrypted by msoffcrypto-tool, or None when the password does not fit."""
    import msoffcrypto
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    # The reader compares a SHA-1 verifier and HMAC with their block padding, so it cannot check
    # them; a wrong key then shows as a package that is no zip.
    checks = not (office.type == "agile" and office.info["passwordHashAlgorithm"] == "SHA1")
    try:
        office.load_key(password=password, verify_password=checks)
        out = io.BytesIO()
        office.decrypt(out, **({"verify_integrity": checks} if office.type == "agile" else {}))
    except Exception:
        return None
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("form", choices=["agile", "standard", "decrypt"])
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("password")
    parser.add_argument("--hash", default="SHA512")
    parser.add_argument("--spin", type=int, default=100000)
    parser.add_argument("--tamper", action="store_true")
    a = parser.parse_args()
    data = open(a.source, "rb").read()
    if a.form == "decrypt":
        plain = decrypt(data, a.password)
        if plain is None:
            sys.exit(2)
        open(a.target, "wb").write(plain)
        return
    sealed = agile(data, a.password, a.hash, a.spin, a.tamper) if a.form == "agile" else standard(data, a.password)
    if not a.tamper and decrypt(sealed, a.password) != data:
        sys.exit("the independent reader does not decrypt what was written")
    open(a.target, "wb").write(sealed)


if __name__ == "__main__":
    main()
