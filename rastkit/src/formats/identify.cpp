// Cheap identification tests of the formats, kept apart from their open
// routines: each looks at the first bytes (or a small part of the stream,
// whose position it restores) and never allocates per file.
#include "rastkit/src/formats/formats.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

int pcx_is_pcx(const unsigned char *b) {
    return b[0] == 10 && (b[1] == 0 || b[1] == 2 || b[1] == 3 || b[1] == 4 || b[1] == 5) &&
           (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8);
}

// An icon directory (reserved 0, type 1, at least one image) whose first
// entry has a size and colour count of an icon.  The entry's reserved byte,
// planes and bit count are filled differently by different programs
// (netpbm and ImageMagick give planes 1 and the bit count; older files
// zeros), so they only have to be plausible; what the reader cannot take is
// refused by the open with its own error word.
int ico_is_icon(const unsigned char *b) {
    auto size_ok = [](unsigned char v) { return v == 16 || v == 32 || v == 64; };
    if (b[0] != 0 || b[1] != 0 || b[3] != 0 || b[2] != 1) return 0;
    if (b[4] == 0 && b[5] == 0) return 0;
    if (!size_ok(b[6]) || !size_ok(b[7])) return 0;
    if (b[8] != 0 && b[8] != 2 && b[8] != 8 && b[8] != 16) return 0;
    if (b[9] != 0 && b[9] != 255) return 0;
    const int planes = b[10] | (b[11] << 8), bit_count = b[12] | (b[13] << 8);
    if (planes > 1) return 0;
    if (bit_count != 0 && bit_count != 1 && bit_count != 2 && bit_count != 4 && bit_count != 8 && bit_count != 16 &&
        bit_count != 24 && bit_count != 32)
        return 0;
    return 1;
}

int tga_is_targa(const unsigned char *b) {
    return (b[1] == 0 || b[1] == 1) && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11);
}

int hrf_is_hrf(const unsigned char *b) { return std::memcmp(b, "CADC/KR RST", 11) == 0; }

int sym_is_sym(const unsigned char *b) { return std::memcmp(b, "FONT", 4) == 0; }

int cals_is_cals(const unsigned char *b) {
    return std::memcmp(b, "srcdocid:", 9) == 0 || std::memcmp(b, "specversion:", 12) == 0 || b[0] == 0xA0;
}

// "NITF" or "NSIF" (the NATO profile of NITF 2.1), two digits, ".", two
// digits: the NITF open reads 02.00 and refuses the other versions with
// RKL_UNSUP_NITF instead of leaving them unrecognised.
int nitf_is_nitf(const unsigned char *b) {
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    return (std::memcmp(b, "NITF", 4) == 0 || std::memcmp(b, "NSIF", 4) == 0) && digit(b[4]) && digit(b[5]) &&
           b[6] == '.' && digit(b[7]) && digit(b[8]);
}

int ir_is_ir(RFILE *h) {
    if (h == nullptr || h->stream == nullptr) return 0;
    static const unsigned char kTrailer[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
    unsigned char tail[16] = {};
    bool match = false;
    if (h->io_seek(h->stream, 0, 2) == 0) {
        const int64_t size = h->io_tell(h->stream);
        if (size >= 344 && h->io_seek(h->stream, size - 344, 0) == 0 &&
            h->io_read(tail, 1, sizeof tail, h->stream) == sizeof tail) {
            match = std::memcmp(tail, kTrailer, sizeof tail) == 0;
        }
    }
    h->io_rewind(h->stream);
    return match ? 1 : 0;
}
