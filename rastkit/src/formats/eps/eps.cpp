// Encapsulated PostScript with a binary header whose TIFF section carries
// the image (bytes C5 D0 D3 C6 first).
//
// What it is: a 32-byte header (offset and length of the PostScript and of
// the TIFF section, a checksum) in front of PostScript text and a TIFF file.
// Read: the TIFF section, through the TIFF reader, relative to the section's
// offset (data_offset).  Written: never.
// Known limits: the header checksum is checked (0xFFFF accepts any); the
// PostScript part is ignored; the file opens only as far as the TIFF reader
// is built (until then: "TIFF format not supported").
#include "rastkit/src/formats/formats.h"

#include "platform/bytes/byte_stream.h"

#include <cstring>

using namespace rastkit;

namespace {

constexpr size_t kHeadSize = 512;

bool is_eps(RklProbe &p) {
    return p.head[0] == 0xC5 && p.head[1] == 0xD0 && p.head[2] == 0xD3 && p.head[3] == 0xC6;
}

RFILE *open_eps(RklProbe &p) { return rkl_open_eps_tiff(p.h); }

}  // namespace

extern "C" RKL_API RFILE *rkl_open_eps_tiff(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return nullptr;
    }
    unsigned char hdr[32] = {};
    bool ok = h->io_seek(h->stream, 0, 0) == 0 && h->io_read(hdr, 1, sizeof hdr, h->stream) == sizeof hdr;
    uint32_t tiff_offset = 0, tiff_length = 0;
    if (ok) {
        quandor::bytes::ByteReader reader(hdr, sizeof hdr);
        reader.skip(20);
        tiff_offset = reader.u32();
        tiff_length = reader.u32();
        const uint16_t sum = reader.u16();
        ok = tiff_offset != 0 && tiff_length != 0 && tiff_offset <= 0x7FFFFFFFu;
        if (ok && sum != 0xFFFF) {
            quandor::bytes::ByteReader words(hdr, 28);
            uint16_t x = 0;
            for (int i = 0; i < 14; ++i) x ^= words.u16();
            ok = x == sum;
        }
    }
    if (!ok) {
        // Not a usable encapsulated PostScript header: the open fails
        // without an error word.
        release_handle(h, false);
        rkl_int_error = 0;
        return nullptr;
    }
    h->data_offset = static_cast<int32_t>(tiff_offset);
    // The TIFF section is read by the TIFF reader, relative to data_offset.
    const RklFormat *tiff = find_format("TIFF");
    if (tiff == nullptr) {
        release_handle(h, false);
        return nullptr;
    }
    unsigned char head[kHeadSize] = {};
    h->io_seek(h->stream, tiff_offset, 0);
    h->io_read(head, 1, kHeadSize, h->stream);
    RklProbe probe{h, head, nullptr, 0};
    if (tiff->open == nullptr) return not_built(probe, *tiff);
    return tiff->open(probe);
}

const RklFormat kEpsFormat = {"EPS", is_eps, open_eps, nullptr, nullptr, 0, nullptr,
                              0, RKL_UNSUP_TIFF, nullptr, nullptr};
