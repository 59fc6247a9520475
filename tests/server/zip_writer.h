// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <zlib.h>

// Writes zip archives byte by byte, so tests can make the damaged and hostile
// ones that no well-behaved zip library would write: wrong CRCs, duplicate or
// non-UTF-8 names, symbolic-link entries, absolute and ".." names, truncation.
namespace zipwriter {

// With the defaults, an entry becomes a well-formed, deflated regular file whose name is flagged
// as UTF-8.
struct Entry {
    QByteArray name;
    QByteArray data;
    bool deflate = true;
    bool utf8Flag = true;
    // The Unix mode sits in the upper 16 bits of the central header's external attributes. 0100644
    // is `S_IFREG` with rw-r--r--.
    quint32 externalAttributes = quint32(0100644) << 16; // a regular file, rw-r--r--
    // Giving a value lets a test declare a wrong CRC. Otherwise `build` computes it over the
    // uncompressed data.
    std::optional<quint32> crc;                          // the right CRC unless given
};

inline Entry file(const QByteArray &name, const QByteArray &data)
{
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

// As zip does for links, the target is the entry's content, stored uncompressed, and the mode is
// `S_IFLNK` (0120777).
inline Entry symlink(const QByteArray &name, const QByteArray &target)
{
    Entry e;
    e.name = name;
    e.data = target;
    e.deflate = false;
    e.externalAttributes = quint32(0120777) << 16;
    return e;
}

inline QByteArray rawDeflate(const QByteArray &data)
{
    z_stream s{};
    // A window of -15 makes zlib write a raw deflate stream with no zlib header or trailer, as zip
    // method 8 expects.
    deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // `deflateBound` is the worst-case output size, so the single `Z_FINISH` call below can finish
    // in this buffer.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size())) + 64), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // `total_out` is the real compressed length; the rest of the buffer is dropped.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// Zip stores every field little-endian; `put32` is two `put16` calls, low half first.
inline void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

inline void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Each entry's local header and data go to `out` at once. Its central record collects in
// `central`, which is appended after the last entry, followed by the end record.
inline QByteArray build(const QList<Entry> &entries)
{
    QByteArray out;
    QByteArray central;
    for (const Entry &e : entries) {
        // The local header's offset is taken before it is written, because the central record must
        // point back to it.
        const quint32 offset = quint32(out.size());
        const QByteArray stored = e.deflate ? rawDeflate(e.data) : e.data;
        const quint32 crc = e.crc.value_or(quint32(crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()),
                                                         uInt(e.data.size()))));
        // Bit 11 (0x0800) declares the name UTF-8. Method 8 is deflate and 0 is stored.
        const quint32 flags = e.utf8Flag ? 0x0800 : 0;
        const quint32 method = e.deflate ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(stored.size()));
        // The compressed size comes from `stored` and the uncompressed size from `data`; for a
        // stored entry the two are equal.
        put32(out, quint32(e.data.size()));
        put16(out, quint32(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += stored;

        // The central record repeats the local header's flags, method, CRC and sizes, and adds the
        // attributes and the offset.
        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20); // made by Unix, so the attributes count
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(stored.size()));
        put32(central, quint32(e.data.size()));
        put16(central, quint32(e.name.size()));
        // Zero extra-field length, comment length, disk number and internal attributes.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.externalAttributes);
        put32(central, offset);
        central += e.name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    // The end record: disk numbers 0, the entry count twice (this disk and in total), the central
    // directory's size and offset, and no comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

} // namespace zipwriter
