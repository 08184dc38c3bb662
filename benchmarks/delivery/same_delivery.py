"""Compares two deliveries of the same stage: every entry's kind, mode, size,
link count and bytes, and each ZIP byte for byte with its times masked (the
DOS time and date of every local and central header, and the times of an
extended-timestamp extra field), since a delivery stamps the time it ran."""
import hashlib
import os
import stat
import struct


def entries(root):
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if rel.endswith(".zip"):
                out[rel] = ("zip", oct(st.st_mode & 0o7777), hashlib.sha256(
                    masked_zip(path)).hexdigest())
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                out[rel] = ("file", oct(st.st_mode & 0o7777), st.st_size, st.st_nlink, digest)
            else:
                out[rel] = ("folder" if stat.S_ISDIR(st.st_mode) else "other",
                            oct(st.st_mode & 0o7777))
    return out


def _mask_times_in_extra(buf, start, length):
    at = start
    while at + 4 <= start + length:
        tag, size = struct.unpack_from("<HH", buf, at)
        if tag == 0x5455:  # extended timestamp: a flags byte, then times
            buf[at + 5:at + 4 + size] = bytes(max(0, size - 1))
        at += 4 + size


def masked_zip(path):
    with open(path, "rb") as f:
        buf = bytearray(f.read())
    at = 0
    while at + 4 <= len(buf):
        signature = struct.unpack_from("<I", buf, at)[0]
        if signature == 0x04034B50:  # local header
            buf[at + 10:at + 14] = bytes(4)
            flags = struct.unpack_from("<H", buf, at + 6)[0]
            size = struct.unpack_from("<I", buf, at + 18)[0]
            name_length, extra_length = struct.unpack_from("<HH", buf, at + 26)
            extra = at + 30 + name_length
            _mask_times_in_extra(buf, extra, extra_length)
            if size == 0xFFFFFFFF:  # ZIP64: the sizes are in the extra field
                field = extra
                while field + 4 <= extra + extra_length:
                    tag, length = struct.unpack_from("<HH", buf, field)
                    if tag == 1:
                        size = struct.unpack_from("<Q", buf, field + 12)[0]
                    field += 4 + length
            at = extra + extra_length + size
            if flags & 8:  # a data descriptor follows the data
                if struct.unpack_from("<I", buf, at)[0] == 0x08074B50:
                    at += 4
                at += 12
        elif signature == 0x02014B50:  # central header
            buf[at + 12:at + 16] = bytes(4)
            name_length, extra_length, comment_length = struct.unpack_from("<HHH", buf, at + 28)
            _mask_times_in_extra(buf, at + 46 + name_length, extra_length)
            at += 46 + name_length + extra_length + comment_length
        else:
            break  # the end records hold no time
    return bytes(buf)


def differences(ours, theirs):
    """What differs between two destination folders, as lines; none when the same."""
    a, b = entries(ours), entries(theirs)
    lines = ["only in one: %s" % name for name in sorted(set(a) ^ set(b))[:10]]
    lines += ["differs: %s %s %s" % (name, a[name], b[name])
              for name in sorted(set(a) & set(b)) if a[name] != b[name]][:10]
    return lines
