#!/usr/bin/env python3
"""Writes the fuzz seeds of the shapes the readers must survive, into
<corpus>/plist and <corpus>/typedstream:

- property lists nested just inside the depth bound, one level past it (the
  XML one behind a comment of end tags) and far past it: binary 100,000
  deep, XML 290,000 deep and never closed, within the 2 MiB inputs;
- binary lists whose shared children expand past the node bound, among them
  arrays holding the same child twice, 30 levels deep, in under 200 bytes;
- a message_summary_info shaped list and a typedstream with a long text.

The bounds are those of engine/src/ios/plist_limits.h.

    make_seeds.py <corpus>
"""
import pathlib
import struct
import sys

MAX_DEPTH = 128
MAX_NODES = 1 << 18


class BinaryPlist:
    """Objects in Apple's binary layout, references as narrow as the count allows."""

    def __init__(self):
        self.objects = []  # (head bytes, list of references)

    @staticmethod
    def counted(marker, count):
        if count < 15:
            return bytes([marker | count])
        return bytes([marker | 0x0F, 0x12]) + struct.pack(">I", count)

    def add(self, head, refs=()):
        self.objects.append((head, list(refs)))
        return len(self.objects) - 1

    def text(self, value):
        raw = value.encode("ascii")
        return self.add(self.counted(0x50, len(raw)) + raw)

    def boolean(self, value):
        return self.add(b"\x09" if value else b"\x08")

    def real(self, value):
        return self.add(b"\x23" + struct.pack(">d", value))

    def data(self, value):
        return self.add(self.counted(0x40, len(value)) + value)

    def array(self, refs):
        return self.add(self.counted(0xA0, len(refs)), refs)

    def dict(self, pairs):
        refs = [k for k, _ in pairs] + [v for _, v in pairs]
        return self.add(self.counted(0xD0, len(pairs)), refs)

    def nested(self, levels):
        inner = self.array([])
        for _ in range(levels - 1):
            inner = self.array([inner])
        return inner

    def manifest(self, value):
        return self.dict([(self.text("IsEncrypted"), self.boolean(False)),
                          (self.text("Nest"), value)])

    def bytes(self, top):
        count = len(self.objects)
        ref_size = 1 if count <= 0xFF else 2 if count <= 0xFFFF else 4
        out = bytearray(b"bplist00")
        offsets = []
        for head, refs in self.objects:
            offsets.append(len(out))
            out += head
            for r in refs:
                out += r.to_bytes(ref_size, "big")
        offset_size = 1 if len(out) <= 0xFF else 2 if len(out) <= 0xFFFF else 4
        table = len(out)
        for o in offsets:
            out += o.to_bytes(offset_size, "big")
        out += bytes(6) + bytes([offset_size, ref_size])
        out += struct.pack(">QQQ", count, top, table)
        return bytes(out)


def deep_binary(depth):
    p = BinaryPlist()
    return p.bytes(p.manifest(p.nested(depth - 1)))


def deep_xml(depth, prefix=""):
    levels = depth - 2
    return (prefix + '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
            "<key>IsEncrypted</key><false/><key>Nest</key>" + "<array>" * levels + "<array/>" +
            "</array>" * levels + "</dict></plist>\n").encode()


def unclosed_xml(levels):
    # libplist frees what it built when the list ends early: by recursion.
    return ("<plist><dict><key>IsEncrypted</key><false/><key>Nest</key>" +
            "<array>" * levels).encode()


def doubling(levels):
    p = BinaryPlist()
    inner = p.array([])
    for _ in range(levels):
        inner = p.array([inner, inner])
    return p.bytes(p.manifest(inner))


def shared_array(count):
    p = BinaryPlist()
    shared = p.boolean(True)
    return p.bytes(p.array([shared] * count))


def typedstream(text):
    blob = b"\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12NSAttributedString\x00"
    blob += b"\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01\x2b"
    blob += b"\x82" + struct.pack("<I", len(text)) + text
    return blob + b"\x86\x84\x02iI\x01\x00\x92\x86\x86"


def message_summary(text):
    p = BinaryPlist()
    version = p.dict([(p.text("t"), p.data(typedstream(text))), (p.text("d"), p.real(7e8))])
    parts = p.dict([(p.text("0"), p.array([version, version]))])
    return p.bytes(p.dict([(p.text("ec"), parts), (p.text("rp"), p.array([]))]))


def main():
    corpus = pathlib.Path(sys.argv[1])
    plist = corpus / "plist"
    stream = corpus / "typedstream"
    plist.mkdir(parents=True, exist_ok=True)
    stream.mkdir(parents=True, exist_ok=True)
    closes = "<!-- " + "</array>" * 200 + " -->"
    seeds = {
        "deep_binary_inside.bplist": deep_binary(MAX_DEPTH),
        "deep_binary_past.bplist": deep_binary(MAX_DEPTH + 1),
        "deep_binary_100000.bplist": deep_binary(100_000),
        "deep_xml_inside.plist": deep_xml(MAX_DEPTH),
        "deep_xml_past.plist": deep_xml(MAX_DEPTH + 1, closes),
        "deep_xml_unclosed_290000.plist": unclosed_xml(290_000),
        "doubling_30.bplist": doubling(30),
        "doubling_10.bplist": doubling(10),
        # Refused after the walk; an accepted list that large would take each
        # run a second under the sanitizers.
        "shared_past.bplist": shared_array(MAX_NODES),
        "shared.bplist": shared_array(4096),
        "message_summary.bplist": message_summary(b"edited " * 8),
    }
    for name, content in seeds.items():
        (plist / name).write_bytes(content)
    (stream / "long_text").write_bytes(typedstream(("a long message " * 10_000).encode()))


if __name__ == "__main__":
    main()
