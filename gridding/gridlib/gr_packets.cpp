// Application packets of grid files, the grid application packet and value
// units.
#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gridding/gridlib/gr_internal.h"
#include "platform/sys/locale.h"

// Keeps application packets as a linked list of GridPacket nodes, moves that list to and from a
// raster file's packet area, and maintains the 1024-byte grid packet held in a GridHeader together
// with its value units. Lengths are counted in 16-bit words, and a packet starts with a four-word
// head of type, subtype and body length. Reading cuts gr_packet_buffer into nodes that own their
// bytes; writing joins the nodes into the same buffer, which is then sent. That buffer and
// gr_packet_error are shared by the calls, so one read or write must finish before the next
// starts.
uint8_t *gr_packet_buffer = nullptr;
int gr_packet_error = 0;

using namespace gridlib;

// ---- application packet accessors -------------------------------------------------
uint16_t GridAppPacket::u16(int o) const { return rd16(bytes + o); }
void GridAppPacket::set_u16(int o, uint16_t v) { wr16(bytes + o, v); }
uint32_t GridAppPacket::u32(int o) const { return rd32(bytes + o); }
void GridAppPacket::set_u32(int o, uint32_t v) { wr32(bytes + o, v); }
// Builds the value from two little-endian 32-bit halves, low half first, so the packet layout does
// not depend on the host's byte order. memcpy moves the bit pattern without an aliased or
// unaligned access.
double GridAppPacket::f64(int o) const {
    uint64_t bits = rd32(bytes + o) | (static_cast<uint64_t>(rd32(bytes + o + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
void GridAppPacket::set_f64(int o, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    wr32(bytes + o, static_cast<uint32_t>(bits));
    wr32(bytes + o + 4, static_cast<uint32_t>(bits >> 32));
}
// Clears the field first so that no tail of a longer former text remains. A text of size bytes or
// more fills the field with no terminating zero, so a reader has to supply its own, as value_units
// does.
void GridAppPacket::set_text(int o, int size, const char *text) {
    std::memset(bytes + o, 0, static_cast<size_t>(size));
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(size));
    std::memcpy(bytes + o, text, n);
}
uint16_t GridAppPacket::type() const { return u16(0); }
uint16_t GridAppPacket::subtype() const { return u16(2); }
// Words of the body after the four-word head: the bare 1024-byte packet has 1024 / 2 - 4 = 508.
int32_t GridAppPacket::length() const { return static_cast<int32_t>(u32(4)); }
void GridAppPacket::set_length(int32_t w) { set_u32(4, static_cast<uint32_t>(w)); }
uint16_t GridAppPacket::version() const { return u16(8); }
void GridAppPacket::set_version(uint16_t v) { set_u16(8, v); }
int32_t GridAppPacket::value_factor() const { return static_cast<int32_t>(u32(12)); }
void GridAppPacket::set_value_factor(int32_t f) { set_u32(12, static_cast<uint32_t>(f)); }
// The sixteen doubles take bytes 16 to 143. Element 10, at byte 96, holds metres per stored step
// and has to change together with the units and the factor.
double GridAppPacket::storage_matrix(int i) const { return f64(16 + 8 * i); }
void GridAppPacket::set_storage_matrix(int i, double v) { set_f64(16 + 8 * i, v); }
// The field may use all 32 bytes without a zero, so it is copied to units_ and terminated there.
// The pointer returned leads into this object, and a later call overwrites the text behind it.
const char *GridAppPacket::value_units() const {
    std::memcpy(units_, bytes + 176, 32);
    units_[32] = 0;
    return units_;
}
void GridAppPacket::set_value_units(const char *name) { set_text(176, 32, name); }
uint16_t GridAppPacket::extra_bytes() const { return u16(1018); }
void GridAppPacket::set_extra_bytes(uint16_t n) { set_u16(1018, n); }

namespace {

constexpr int kAppPacketBytes = 1024;
constexpr int kMaxPacketWords = 1 << 22;

struct Unit {
    const char *name;
    double metres;
};
// Metres per unit. The names are in lower case because GRlookup_units lowers the wanted name
// before it searches here.
constexpr Unit kUnits[] = {
    {"m", 1.0}, {"cm", 0.01}, {"km", 1000.0}, {"in", 0.0254}, {"ft", 0.3048}, {"kf", 304.8},
    {"mi", 1609.344}, {"nm", 1852.0}, {"svy_in", 0.025400050800102}, {"svy_ft", 0.304800609601219},
    {"svy_kf", 304.800609601219}, {"si", 0.025400050800102}, {"sf", 0.304800609601219},
    {"sk", 304.800609601219}, {"mm", 0.001},
};

// Accepts 1, 10, 100 and so on up to 1000000000. The counter is 64 bits wide because the last step
// takes it to 10000000000, beyond 32 bits; zero and negative factors match nothing.
bool power_of_ten(int64_t f) {
    for (int64_t p = 1; p <= 1000000000; p *= 10)
        if (f == p) return true;
    return false;
}

void identity_storage(GridAppPacket &p) {
    // Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
    for (int i = 0; i < 16; ++i) p.set_storage_matrix(i, (i % 5 == 0) ? 1.0 : 0.0);
}

// Looks a name up in the units table file named by TLXDIR.
bool lookup_in_file(const char *name, double *metres) {
    const char *dir = std::getenv("TLXDIR");
    if (dir == nullptr) return false;
    const std::string path = std::string(dir) + "/cfg/unitmeas_lin";
    if (path.size() > 255) return false;
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    char token[100];
    double value;
    bool found = false;
    // The table's factors have a decimal point whatever LC_NUMERIC says.
    const quandor::sys::CNumbersScope c_numbers;
    // Reading ends at the first entry that is not a name followed by a number, so entries after a
    // malformed one are not reached. The width 99 leaves room for the zero in token.
    while (std::fscanf(f, "%99s%lf", token, &value) == 2) {
        // The comparison is case sensitive, and metres is written on a match only, so a failed
        // lookup leaves the caller's value alone.
        if (std::strcmp(token, name) == 0) {
            *metres = value;
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found;
}

}  // namespace

// ---- packet list --------------------------------------------------------------------
GridPacket *GRnew_packet(int32_t words) {
    if (words < 0) return nullptr;
    // Rounds up to a multiple of four words: 5 becomes 8, and 8 stays 8.
    const int32_t rounded = (words + 3) / 4 * 4;
    auto *node = static_cast<GridPacket *>(std::calloc(1, sizeof(GridPacket)));
    if (node == nullptr) return nullptr;
    // The extra byte keeps the request above zero for a packet of no words, where calloc may
    // return null and look like a failure.
    node->bytes = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(rounded) * 2 + 1, 1));
    if (node->bytes == nullptr) {
        std::free(node);
        return nullptr;
    }
    node->length = rounded;
    return node;
}

// The node goes to the front, so the packet pushed last is the first one written.
void GRpush_packet(GridPacket **list, GridPacket *node) {
    node->next = *list;
    *list = node;
}

int GRremove_packet(GridPacket **list, GridPacket *node) {
    // p points at the link that leads to the node, so the head of the list is unlinked in the same
    // way as a later node. Nodes are matched by address, not by type.
    for (GridPacket **p = list; *p != nullptr; p = &(*p)->next) {
        if (*p == node) {
            *p = node->next;
            std::free(node->bytes);
            std::free(node);
            gr_packet_error = 0;
            return 0;
        }
    }
    // A node that is not in the list is not freed; it stays with the caller.
    gr_packet_error = 11;
    return 11;
}

void GRfree_packets(GridPacket *list) {
    while (list != nullptr) {
        GridPacket *next = list->next;
        std::free(list->bytes);
        std::free(list);
        list = next;
    }
}

namespace {
// Gives the copy bytes of its own. Its next link stays null from calloc, so the caller has to link
// it.
GridPacket *copy_node(const GridPacket *n) {
    auto *c = static_cast<GridPacket *>(std::calloc(1, sizeof(GridPacket)));
    if (c == nullptr) return nullptr;
    const size_t size = static_cast<size_t>(n->length) * 2;
    c->bytes = static_cast<uint8_t *>(std::malloc(size + 1));
    if (c->bytes == nullptr) {
        std::free(c);
        return nullptr;
    }
    std::memcpy(c->bytes, n->bytes, size);
    c->type = n->type;
    c->subtype = n->subtype;
    c->length = n->length;
    return c;
}
}  // namespace

// Returns the first match, which still belongs to the list, while the copy belongs to the caller.
// If copying fails the match is returned all the same, with a null copy and gr_packet_error 3.
GridPacket *GRfind_packet(GridPacket **list, int type, int subtype, GridPacket **copy) {
    for (GridPacket *p = *list; p != nullptr; p = p->next) {
        if (p->type == type && p->subtype == subtype) {
            if (copy != nullptr) {
                *copy = copy_node(p);
                if (*copy == nullptr) gr_packet_error = 3;
            }
            return p;
        }
    }
    if (copy != nullptr) *copy = nullptr;
    return nullptr;
}

// Appending through tail keeps the order of the packets. An empty list also gives null; a failed
// copy frees the nodes made so far and sets gr_packet_error to 3, which is not reset here
// beforehand.
GridPacket *GRcopy_packets(const GridPacket *list) {
    GridPacket *head = nullptr;
    GridPacket **tail = &head;
    for (const GridPacket *p = list; p != nullptr; p = p->next) {
        GridPacket *c = copy_node(p);
        if (c == nullptr) {
            GRfree_packets(head);
            gr_packet_error = 3;
            return nullptr;
        }
        *tail = c;
        tail = &c->next;
    }
    return head;
}

// Returns a list the caller frees with GRfree_packets. An area of one to three words cannot hold a
// head and gives null with gr_packet_error 0, so null alone does not mean failure.
GridPacket *GRread_packets(RFILE *h) {
    gr_packet_error = 0;
    int words = 0;
    // The raster call that fetches the packets takes no size, so the word count from header item 7
    // decides how large the buffer must be.
    if (rkl_get_hdr_data(h, 7, &words) != 0) {
        gr_packet_error = 2;
        return nullptr;
    }
    if (words <= 0) {
        gr_packet_error = 6;
        return nullptr;
    }
    // Grid packet areas are a few kilobytes; an area the header claims to be
    // larger than this is refused before anything is allocated for it.
    if (words > kMaxPacketWords) {
        gr_packet_error = 10;
        return nullptr;
    }
    const size_t size = static_cast<size_t>(words) * 2;
    GRfree_packet_buffer();
    gr_packet_buffer = static_cast<uint8_t *>(std::calloc(size, 1));
    if (gr_packet_buffer == nullptr) {
        gr_packet_error = 3;
        return nullptr;
    }
    if (rkl_get_packet_data(h, gr_packet_buffer) != 0) {
        gr_packet_error = 10;
        GRfree_packet_buffer();
        return nullptr;
    }
    GridPacket *head = nullptr;
    GridPacket **tail = &head;
    size_t at = 0;
    // Fewer than eight bytes left over cannot hold a head and are ignored. The condition also
    // keeps size - at - 8 below from wrapping around.
    while (at + 8 <= size) {
        const uint8_t *p = gr_packet_buffer + at;
        const uint32_t body = rd32(p + 4);
        // A packet that runs past the area read is refused: nothing beyond
        // the bytes read is taken.
        if (body > (size - at - 8) / 2) {
            // The room is halved rather than the body doubled, so a huge body cannot overflow the
            // test. With 24 bytes left the limit is (24 - 8) / 2 = 8 words: a body of 8 fits
            // exactly, and 9 is refused along with the nodes already made.
            gr_packet_error = 10;
            GRfree_packets(head);
            GRfree_packet_buffer();
            return nullptr;
        }
        // The node's length counts the four head words as well, unlike the length in the head, and
        // its bytes begin with the head.
        const int32_t length = static_cast<int32_t>(body) + 4;
        auto *node = static_cast<GridPacket *>(std::calloc(1, sizeof(GridPacket)));
        uint8_t *bytes = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length) * 2 + 1));
        if (node == nullptr || bytes == nullptr) {
            std::free(node);
            std::free(bytes);
            gr_packet_error = 3;
            GRfree_packets(head);
            GRfree_packet_buffer();
            return nullptr;
        }
        std::memcpy(bytes, p, static_cast<size_t>(length) * 2);
        node->type = rd16(p);
        node->subtype = rd16(p + 2);
        node->length = length;
        node->bytes = bytes;
        *tail = node;
        // The next packet starts right after this one. The step is at least eight bytes, even for
        // an empty body, so the loop ends.
        tail = &node->next;
        at += static_cast<size_t>(length) * 2;
    }
    GRfree_packet_buffer();
    return head;
}

void GRfree_packet_buffer() {
    std::free(gr_packet_buffer);
    gr_packet_buffer = nullptr;
}

namespace {
// Joins the packets into the transfer buffer; the total words or -1.
int64_t join_packets(const GridPacket *list) {
    int64_t words = 0;
    for (const GridPacket *p = list; p != nullptr; p = p->next) words += p->length;
    // Keeps the byte count, twice the words, below 2^31, and lets GRwrite_packets narrow the total
    // to int32_t.
    if (words > 0x3FFFFFFF) return -1;
    GRfree_packet_buffer();
    // Two bytes more than needed, so an empty list still gets a buffer and a null return means
    // lack of memory. The buffer stays allocated after the write, until the next read or join or a
    // call of GRfree_packet_buffer.
    gr_packet_buffer = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(words) * 2 + 2, 1));
    if (gr_packet_buffer == nullptr) return -1;
    size_t at = 0;
    for (const GridPacket *p = list; p != nullptr; p = p->next) {
        std::memcpy(gr_packet_buffer + at, p->bytes, static_cast<size_t>(p->length) * 2);
        at += static_cast<size_t>(p->length) * 2;
    }
    return words;
}
}  // namespace

// Sends gr_packet_buffer as it stands, so it must already hold the given number of words. The
// count goes to the header first because the data call takes no length.
int GRput_packets(RFILE *h, int32_t words) {
    int w = words;
    if (rkl_set_hdr_data(h, 7, &w) != 0) return gr_packet_error = 4;
    if (rkl_put_packet_data(h, gr_packet_buffer) != 0) return gr_packet_error = 5;
    return gr_packet_error = 0;
}

int GRwrite_packets(RFILE *h, const GridPacket *list) {
    gr_packet_error = 0;
    const int64_t words = join_packets(list);
    if (words < 0) return gr_packet_error = 3;
    return GRput_packets(h, static_cast<int32_t>(words));
}

int GRrewrite_packets(RFILE *h, const GridPacket *list) {
    gr_packet_error = 0;
    const int64_t words = join_packets(list);
    if (words < 0) return gr_packet_error = 3;
    // Item 7 is the present packet area and item 401 the spare words that it may grow by.
    int area = 0, spare = 0;
    if (rkl_get_hdr_data(h, 7, &area) != 0 || rkl_get_hdr_data(h, 401, &spare) != 0) return gr_packet_error = 2;
    if (words > area) {
        const int diff = static_cast<int>(words - area);
        // Growth is checked before the header is touched. With an area of 512 words and 520 to
        // write, diff is 8, and fewer than 8 spare words end the call with the file unchanged.
        if (spare < diff) return gr_packet_error = 5;
        int d = diff;
        if (rkl_set_hdr_data(h, 7, &d) != 0) return gr_packet_error = 4;
    }
    if (rkl_put_packet_data(h, gr_packet_buffer) != 0) return gr_packet_error = 5;
    return 0;
}

void GRdump_packets(const GridPacket *list) {
    std::printf("TYPE\tSTYPE\tSIZE\n");
    for (const GridPacket *p = list; p != nullptr; p = p->next) std::printf("%d\t%d\t%d\n", p->type, p->subtype, p->length);
}

void GRpacket_error(int code, const char *text) {
    // Code 0 prints nothing. Code 11, which GRremove_packet sets, has no case of its own and gets
    // the default message.
    switch (code) {
        case 0: break;
        case 1: std::printf("%s: ERROR opening %s for read\n", text, text); break;
        case 2: std::printf("%s: ERROR in rkl routines %d \n", text, code); break;
        case 3: std::printf("%s: ERROR allocating space \n", text); break;
        case 4: std::printf("%s: ERROR in set_rkl routine %d \n", text, code); break;
        case 5: std::printf("%s: ERROR in put_rkl routine  %d \n", text, code); break;
        case 6: std::printf("%s: No application data\n", text); break;
        case 7: std::printf("%s: ERROR writng %s \n", text, text); break;
        case 10: std::printf("%s: ERROR in get_packet %d \n", text, code); break;
        case 13: std::printf("%s: ERROR in copy header %d \n", text, code); break;
        case 14: std::printf("%s: ERROR in copy data %d \n", text, code); break;
        default: std::printf("%s: ERROR of unknown origin %d \n", text, code); break;
    }
}

// ---- the grid application packet -------------------------------------------------------
int GRdefault_app_packet(GridHeader *g, int32_t *status) {
    begin(status);
    GridAppPacket &p = g->app_packet;
    std::memset(p.bytes, 0, sizeof p.bytes);
    p.set_u16(0, 6);
    p.set_u16(2, 1);
    // 508 body words and 4 head words make the 1024 bytes of a packet without extra bytes.
    p.set_length(508);
    p.set_version(3);
    p.bytes[10] = 0;
    p.bytes[11] = 1;
    p.set_value_factor(1);
    identity_storage(p);
    p.set_text(176, 32, "m");
    p.set_f64(600, 1.0);
    p.set_u16(610, 254);
    p.set_f64(680, 0.0);
    // The cleared packet declares no extra bytes, so those of a former packet must go with it.
    std::free(g->app_extra);
    g->app_extra = nullptr;
    g->app_extra_length = 0;
    // Runs last because it sets matrix element 10, which identity_storage would overwrite, and its
    // result becomes the result of this call.
    return GRset_units(g, 1, "m", status);
}

int GRload_app_packet(GridHeader *g, const GridPacket *node, int32_t *status) {
    begin(status);
    const size_t have = static_cast<size_t>(node->length) * 2;
    // A packet shorter than the application packet is refused as a whole.
    if (have < kAppPacketBytes) {
        gr_packet_error = 10;
        return fail(status, kGrBadPacket);
    }
    GridAppPacket &p = g->app_packet;
    std::memcpy(p.bytes, node->bytes, kAppPacketBytes);
    const int version = p.version();
    // Version 1 packets get the same values in these fields as GRconvert_old_app_data writes.
    if (version == 1) {
        p.set_f64(600, 1.0);
        p.set_u16(608, 0);
        p.set_u16(610, 254);
        p.set_f64(680, 0.0);
    }
    if (version == 1 || version == 2) {
        // Raising the version along with the swap matters: a packet still marked 1 or 2 would have
        // its cell sizes swapped again when next loaded.
        p.set_version(3);
        GRswap_cell_sizes(g);
    }
    std::free(g->app_extra);
    g->app_extra = nullptr;
    g->app_extra_length = 0;
    const int extra = p.extra_bytes();
    // The bytes counted from the extra field must agree with the head and must be present in the
    // node. With 6 extra bytes, 1030 / 2 = 515 has to equal a body length of 511 plus 4.
    if ((kAppPacketBytes + extra) / 2 == static_cast<int64_t>(p.length()) + 4 &&
        static_cast<size_t>(kAppPacketBytes + extra) <= have) {
        if (extra > 0) {
            g->app_extra = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(extra)));
            if (g->app_extra == nullptr) return fail(status, kGrNoMemory);
            std::memcpy(g->app_extra, node->bytes + kAppPacketBytes, static_cast<size_t>(extra));
            g->app_extra_length = extra;
        }
        return 0;
    }
    // Inconsistent lengths: the packet is kept without extra bytes; it is
    // written back with a head that agrees with its bytes.
    set_status(status, kGrBadPacket);
    // Returns 0 although the status is kGrBadPacket, so a caller that tests the result alone does
    // not notice the dropped extra bytes.
    return 0;
}

int GRconvert_old_app_data(GridHeader *g, const uint8_t *block, int32_t *status) {
    begin(status);
    GridAppPacket &p = g->app_packet;
    std::memset(p.bytes, 0, sizeof p.bytes);
    p.set_u16(0, 6);
    p.set_u16(2, 1);
    p.set_length(508);
    p.set_version(3);
    p.bytes[10] = 1;
    p.bytes[11] = 1;
    // The old block supplies a 32-bit factor at byte 4 and a two-letter unit name at bytes 8 and
    // 9, so it must be at least ten bytes long. A factor that is not a power of ten, such as 50,
    // counts as 1.
    int32_t factor = static_cast<int32_t>(rd32(block + 4));
    if (!power_of_ten(factor)) factor = 1;
    p.set_value_factor(factor);
    p.set_text(144, 32, "elevation");
    char units[3] = {static_cast<char>(block[8]), static_cast<char>(block[9]), 0};
    p.set_text(176, 32, units);
    p.bytes[240] = 1;
    p.bytes[241] = 0;
    p.set_text(244, 32, "bilinear");
    double metres = 1.0;
    int32_t st;
    // The lookup reports into st, so an unknown name does not fail the conversion; the values are
    // then taken as whole metres. The lookup may also change units to lower case, hence the second
    // set_text on success.
    if (GRlookup_units(units, &metres, &st) != 0) {
        p.set_text(176, 32, "m");
        metres = 1.0;
        factor = 1;
        p.set_value_factor(1);
    } else {
        p.set_text(176, 32, units);
    }
    identity_storage(p);
    // Has to follow identity_storage, which puts 1.0 here. For "ft" and factor 100 the element
    // becomes 0.3048 / 100 = 0.003048 metres per stored step.
    p.set_storage_matrix(10, metres / factor);
    p.set_f64(600, 1.0);
    p.set_u16(608, 0);
    p.set_u16(610, 254);
    p.set_f64(680, 0.0);
    std::free(g->app_extra);
    g->app_extra = nullptr;
    g->app_extra_length = 0;
    // A failed lookup has left its error in gr_last_status, which this clears.
    set_status(status, kGrSuccess);
    return 0;
}

// Builds a separate node that the caller owns; the header's packet is not changed. On failure the
// node stays null.
int GRapp_packet_node(const GridHeader *g, GridPacket **node, int32_t *status) {
    begin(status);
    *node = nullptr;
    const int extra = g->app_extra != nullptr ? g->app_extra_length : 0;
    auto *n = static_cast<GridPacket *>(std::calloc(1, sizeof(GridPacket)));
    // An odd number of extra bytes is padded with a zero byte, since lengths count whole words.
    const size_t size = kAppPacketBytes + static_cast<size_t>(extra) + (extra & 1);
    uint8_t *bytes = static_cast<uint8_t *>(std::calloc(size + 1, 1));
    if (n == nullptr || bytes == nullptr) {
        std::free(n);
        std::free(bytes);
        return fail(status, kGrNoMemory);
    }
    std::memcpy(bytes, g->app_packet.bytes, kAppPacketBytes);
    if (extra > 0) std::memcpy(bytes + kAppPacketBytes, g->app_extra, static_cast<size_t>(extra));
    // The head always agrees with the bytes written.
    wr16(bytes + 1018, static_cast<uint32_t>(extra));
    // With 6 extra bytes the size is 1030: the head gets 515 - 4 = 511, while the node's length
    // below is the full 515.
    wr32(bytes + 4, static_cast<uint32_t>(size / 2 - 4));
    n->type = 6;
    n->subtype = 1;
    n->length = static_cast<int32_t>(size / 2);
    n->bytes = bytes;
    *node = n;
    return 0;
}

// ---- units ---------------------------------------------------------------------------
int GRlookup_units(char *name, double *metres, int32_t *status) {
    begin(status);
    if (lookup_in_file(name, metres)) return 0;
    for (char *c = name; *c != 0; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    for (const Unit &u : kUnits) {
        if (std::strcmp(u.name, name) == 0) {
            *metres = u.metres;
            return 0;
        }
    }
    return fail(status, kGrUnknownUnits);
}

int GRset_units(GridHeader *g, int32_t factor, const char *name, int32_t *status) {
    begin(status);
    char units[33];
    copy_text(units, name, sizeof units);
    double metres = 0.0;
    // Both checks come before the first write, so an unknown unit or a bad factor leaves the
    // packet as it was. The lookup works on the local copy, and its spelling is the one stored.
    if (GRlookup_units(units, &metres, status) != 0) return 1;
    if (!power_of_ten(factor)) return fail(status, kGrBadFactor);
    g->app_packet.set_value_units(units);
    g->app_packet.set_value_factor(factor);
    g->app_packet.set_storage_matrix(11, 0.0);
    // Metres per stored step: feet with factor 10 give 0.3048 / 10 = 0.03048, so a stored 25 means
    // 2.5 ft.
    g->app_packet.set_storage_matrix(10, metres / factor);
    return 0;
}

int GRfactor_from_units(const GridHeader *g, int32_t *factor, const char *name, int32_t *status) {
    begin(status);
    char units[33];
    copy_text(units, name, sizeof units);
    double metres = 0.0;
    if (GRlookup_units(units, &metres, status) != 0) return 1;
    // Reverses the division in GRset_units: 0.03048 with "ft" gives 1 / 0.1 + 0.05 = 10.05, cut to
    // 10. The 0.05 keeps a quotient that rounding left just under 10 from being cut to 9.
    const double f = 1.0 / (g->app_packet.storage_matrix(10) / metres) + 0.05;
    // A zero matrix element makes f infinite. The negated test also catches NaN, for which both
    // comparisons are false, and so keeps values int32_t cannot hold from the cast; the factor is
    // then 0 with a success status.
    if (!(f >= 0.0 && f < 2147483648.0)) {
        *factor = 0;
        return 0;
    }
    *factor = static_cast<int32_t>(f);
    return 0;
}
