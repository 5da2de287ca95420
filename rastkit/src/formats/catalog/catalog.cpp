// Supertile catalogues: many raster files shown as one tiled image.
//
// What it is: a small text file starting with "SUPERT!" whose keywords
// (IMAGEX, IMAGEY, TILESIZE, TILESX, TILESY, FORMAT, FILES, OVERVIEW,
// VERSION; "#" starts a comment) describe an image and its overviews cut
// into square tiles; TILESX x TILESY tiles make a supertile, and every
// supertile is a raster file of its own, named in the FILES list with its
// index (file row x files across + file column).  Opening the catalogue
// gives one tiled handle whose tile reads and writes go to the tile files,
// which the catalogue opens itself (a cache of at most 100 open files that
// halves when full and shrinks when the system runs out of files).
// Read: every level (full image and overviews) by lines and by tiles, in the
// data type and standard of the tile files.  Written: an existing catalogue
// opened for writing creates its tile files in the standard chosen by
// "RKL_STANDARD" and takes lines or tiles of every level.
// Known limits: the catalogue text itself is never written; tile files are
// named relative to the catalogue's folder and stay inside it (absolute
// names and ".." are refused); a
// catalogue needs a tile size (tile size 0 is refused for reading and for
// writing); a tile file whose tiles, bands or data type differ from the
// catalogue's is refused; at most 1048576 tile files a level and 16 MB of
// text.
#include "rastkit/src/formats/catalog/catalog.h"
#include "rastkit/src/core/tiling.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace rastkit;

namespace {

constexpr int kCacheLimit = 100;
constexpr int64_t kMaxText = 16 << 20;
constexpr int64_t kMaxFiles = 1 << 20;
constexpr const char *kNote = "SUT/sutopen";

SutLevel *level_of(RFILE *h) { return static_cast<SutLevel *>(h->specs); }
SutLevel *head_of(RFILE *h) {
    SutLevel *l = level_of(h);
    return l != nullptr ? l->head : nullptr;
}

SutLevel *new_level(SutLevel *head, int overview) {
    auto *l = static_cast<SutLevel *>(std::calloc(1, sizeof(SutLevel)));
    if (l == nullptr) return nullptr;
    l->overview = overview;
    l->files.current = -1;
    l->cache_limit = kCacheLimit;
    l->head = head != nullptr ? head : l;
    return l;
}

void free_level(SutLevel *l) {
    if (l == nullptr) return;
    for (int i = 0; i < l->files.tile_file_count; ++i) {
        if (l->files.tile_names != nullptr) std::free(l->files.tile_names[i]);
    }
    std::free(l->files.tile_names);
    std::free(l->files.tile_files);
    std::free(l->folder);
    std::free(l->tiles_left);
    std::free(l);
}

void free_levels(SutLevel *head) {
    while (head != nullptr) {
        SutLevel *next = head->next;
        free_level(head);
        head = next;
    }
}

int64_t ceil_div(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// ---- the catalogue text ------------------------------------------------------

bool is_keyword(const std::string &w) {
    static const char *const kKeywords[] = {"SUPERT!", "VERSION", "IMAGEX", "IMAGEY", "TILESX",
                                            "TILESY",  "TILESIZE", "FORMAT", "FILES", "OVERVIEW"};
    for (const char *k : kKeywords) {
        if (w == k) return true;
    }
    return false;
}

// The words of the text: blanks, tabs, carriage returns and line feeds
// separate them; "#" hides the rest of its line.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> out;
    std::string w;
    bool comment = false;
    for (char c : text) {
        if (c == '\n') comment = false;
        if (comment) continue;
        if (c == '#') {
            comment = true;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            w += c;
            continue;
        }
        if (!w.empty()) out.push_back(w);
        w.clear();
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

bool integer(const std::string &w, int64_t &v) {
    if (w.empty() || w.size() > 12) return false;
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i == w.size()) return false;
    for (size_t k = i; k < w.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(w[k]))) return false;
    }
    v = std::strtoll(w.c_str(), nullptr, 10);
    return v >= -0x7FFFFFFFLL && v <= 0x7FFFFFFFLL;
}

// The grid of a level, from its sizes (FILES needs them).
bool compute_grid(SutLevel *l) {
    if (l->width <= 0 || l->height <= 0 || l->tiles_x <= 0 || l->tiles_y <= 0 || !l->tile_size_given || l->tile_size < 0)
        return false;
    int64_t across, down;
    if (l->tile_size > 0) {
        const int64_t t = l->tile_size;
        l->tiles_across = static_cast<int32_t>(ceil_div(l->width, t));
        l->tiles_down = static_cast<int32_t>(ceil_div(l->height, t));
        const int64_t sw = t * l->tiles_x, sh = t * l->tiles_y;
        if (sw > 0x7FFFFFFF || sh > 0x7FFFFFFF) return false;
        l->super_width = static_cast<int32_t>(sw);
        l->super_height = static_cast<int32_t>(sh);
        across = ceil_div(l->tiles_across, l->tiles_x);
        down = ceil_div(l->tiles_down, l->tiles_y);
    } else {
        across = ceil_div(l->width, l->tiles_x);
        down = ceil_div(l->height, l->tiles_y);
    }
    if (across * down > kMaxFiles) return false;
    l->files_across = static_cast<int32_t>(across);
    l->files_down = static_cast<int32_t>(down);
    l->file_count = static_cast<int32_t>(across * down);
    return true;
}

// Reads the pairs of name and index after "FILES"; `k` ends at the next
// keyword.  Names are kept as the text gives them.
int read_file_list(RFILE *h, SutLevel *l, const std::vector<std::string> &w, size_t &k) {
    if (!compute_grid(l)) return RKL_RAISE(nullptr, RKL_BADFORMAT, "FILES before the sizes");
    l->files.tile_file_count = l->file_count;
    l->files.tile_names = static_cast<char **>(std::calloc(static_cast<size_t>(l->file_count), sizeof(char *)));
    l->files.tile_files = static_cast<RFILE **>(std::calloc(static_cast<size_t>(l->file_count), sizeof(RFILE *)));
    if (l->files.tile_names == nullptr || l->files.tile_files == nullptr) return RKL_RAISE(nullptr, RKL_MALLOC, kNote);
    int64_t given = 0;
    bool wrong = false;
    while (k < w.size() && !is_keyword(w[k])) {
        int64_t index = -1;
        if (k + 1 >= w.size() || is_keyword(w[k + 1]) || !integer(w[k + 1], index)) {
            wrong = true;  // a name without an index
            k = k + 1 < w.size() && !is_keyword(w[k + 1]) ? k + 2 : k + 1;
            continue;
        }
        ++given;
        // Tile files live in the catalogue's folder or below it: a name
        // that leaves it (absolute, or through "..") is refused, so that a
        // catalogue never makes the library create or read files elsewhere.
        const std::string &name = w[k];
        if (name[0] == '/' || name == ".." || name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos ||
            (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
            return RKL_RAISE(nullptr, RKL_BADFORMAT, "tile file outside the catalogue's folder");
        // An index outside the grid counts like a name too many.
        if (index < 0 || index >= l->file_count || l->files.tile_names[index] != nullptr) {
            wrong = true;
        } else {
            l->files.tile_names[index] = ::strdup(w[k].c_str());
            if (l->files.tile_names[index] == nullptr) return RKL_RAISE(nullptr, RKL_MALLOC, kNote);
        }
        k += 2;
    }
    (void)h;
    if (given > l->file_count || (wrong && given >= l->file_count)) {
        RKL_RAISE(nullptr, RKL_CATALOG, "Too many file names in catalog.");
        return RKL_RAISE(nullptr, RKL_BADFORMAT, kNote);
    }
    if (given < l->file_count || wrong) {
        RKL_RAISE(nullptr, RKL_CATALOG, "Not enough file names in catalog");
        return RKL_RAISE(nullptr, RKL_BADFORMAT, kNote);
    }
    l->tile_size_given = 0;
    return 0;
}

// Reads the whole catalogue text from the handle's stream.
bool read_text(RFILE *h, std::string &text) {
    if (h->io_seek(h->stream, 0, 0) != 0) return false;
    char buf[4096];
    size_t n;
    while ((n = h->io_read(buf, 1, sizeof buf, h->stream)) > 0) {
        text.append(buf, n);
        if (static_cast<int64_t>(text.size()) > kMaxText) return false;
    }
    return true;
}

// Reads the catalogue into a new list of levels (its head in *out).
int read_catalog(RFILE *h, SutLevel **out) {
    *out = nullptr;
    SutLevel *head = new_level(nullptr, -1);
    if (head == nullptr) return RKL_RAISE(nullptr, RKL_MALLOC, kNote);
    head->stream = h->stream;
    auto fail = [&](int word, const char *note) {
        free_levels(head);
        return RKL_RAISE(nullptr, word, note);
    };
    std::string text;
    if (!read_text(h, text)) return fail(RKL_READFAIL, kNote);
    const std::vector<std::string> w = words_of(text);
    SutLevel *cur = head;
    size_t k = 0;
    while (k < w.size()) {
        const std::string &word = w[k++];
        int64_t v = 0;
        if (word == "SUPERT!") continue;
        if (word == "FILES") {
            if (cur->files.tile_names != nullptr) return fail(RKL_BADFORMAT, "second FILES list");
            if (read_file_list(h, cur, w, k) != 0) {
                const int word_now = rkl_int_error;
                free_levels(head);
                rkl_int_error = word_now;
                return 1;
            }
            continue;
        }
        if (!is_keyword(word)) return fail(RKL_BADFORMAT, "not a catalogue keyword");
        if (k >= w.size()) return fail(RKL_BADFORMAT, "keyword without a value");
        const std::string &value = w[k++];
        if (word == "VERSION") continue;
        if (!integer(value, v)) return fail(RKL_BADFORMAT, "value not a number");
        const auto n = static_cast<int32_t>(v);
        if (word == "IMAGEX") cur->width = n;
        else if (word == "IMAGEY") cur->height = n;
        else if (word == "TILESX") cur->tiles_x = n;
        else if (word == "TILESY") cur->tiles_y = n;
        else if (word == "FORMAT") cur->dtype = n;
        else if (word == "TILESIZE") {
            cur->tile_size = n;
            cur->tile_size_given = 1;
        } else if (word == "OVERVIEW") {
            SutLevel *l = new_level(head, n);
            if (l == nullptr) return fail(RKL_MALLOC, kNote);
            SutLevel *at = head;
            while (at->next != nullptr && at->next->overview <= n) at = at->next;
            l->next = at->next;
            at->next = l;
            head->overview_count += 1;
            cur = l;
        }
    }
    // Overviews numbered 0, 1, 2 ... without gaps.
    int expect = 0;
    for (SutLevel *l = head->next; l != nullptr; l = l->next) {
        if (l->overview != expect++) return fail(RKL_NOOVERVIEW, "overview numbering");
    }
    for (SutLevel *l = head; l != nullptr; l = l->next) {
        if (l->files.tile_names == nullptr) return fail(RKL_BADFORMAT, "level without FILES");
    }
    head->active = head;
    *out = head;
    return 0;
}

// The name of a tile file: relative to the catalogue's folder.
std::string path_of(const SutLevel *l, int index) {
    const char *name = l->files.tile_names[index];
    const char *folder = l->head->folder;
    if (folder == nullptr) return name;
    return std::string(folder) + name;
}

char *folder_of(const char *name) {
    std::string f;
    if (name != nullptr && !is_inmem_name(name)) {
        const char *slash = std::strrchr(name, '/');
        if (slash != nullptr) f.assign(name, static_cast<size_t>(slash - name + 1));
    }
    return ::strdup(f.c_str());
}

// Closes the open tile files of a level; the first close failure's word.
uint32_t close_files(SutLevel *l) {
    uint32_t word = 0;
    for (int i = 0; i < l->files.tile_file_count && l->files.tile_files != nullptr; ++i) {
        if (l->files.tile_files[i] == nullptr) continue;
        rkl_close(l->files.tile_files[i]);
        if (rkl_int_error != 0 && word == 0) word = static_cast<uint32_t>(rkl_int_error);
        l->files.tile_files[i] = nullptr;
    }
    l->files.open_count = 0;
    l->files.current = -1;
    return word;
}

// A tile file must have the catalogue's tiles, bands and data type.
bool fits(RFILE *h, const SutLevel *l, RFILE *t) {
    const RasterTileInfo *ti = t->tile_info;
    return (t->flags & kFlagTiled) && ti != nullptr && ti->tile_width == l->head->tile_size &&
           ti->tile_height == l->head->tile_size && t->bands == h->bands && t->bits == h->bits &&
           t->Get_format(t) == l->head->dtype;
}

// Tile files are opened while a catalogue is being read; a tile file that
// is a catalogue itself (or the catalogue naming itself) is refused instead
// of opening catalogues within catalogues without end.
thread_local int tile_open_depth = 0;

struct TileOpenScope {
    TileOpenScope() { ++tile_open_depth; }
    ~TileOpenScope() { --tile_open_depth; }
};

RFILE *open_tile_file(RFILE *h, const std::string &name) {
    TileOpenScope scope;
    if (writable(h)) {
        RFILE *t = rkl_open_m(name.c_str());
        if (t != nullptr) {
            t->io_flush(t->stream);
            t->io_seek(t->stream, 0, 1);
        }
        return t;
    }
    return rkl_open_r(name.c_str());
}

// Calls `body` with the tile file that holds position 0 of the active
// level selected, then restores the position.
template <class Body>
int with_first_file(RFILE *h, int fail, Body &&body) {
    const int32_t saved = h->cur_line;
    h->cur_line = 0;
    const int selected = sut_select_tile_file(h);
    h->cur_line = saved;
    SutLevel *l = level_of(h);
    if (selected != 0 || l == nullptr || l->files.current < 0) return fail;
    RFILE *t = l->files.tile_files[l->files.current];
    const int r = body(t);
    if (t->last_error != 0 && h->last_error == 0) h->last_error = t->last_error;
    return r;
}

void install_slots(RFILE *h) {
    h->Getline = sut_getline;
    h->Get_line = sut_get_line;
    h->Gettile = sut_get_tile;
    h->Getlinefromtile = rkl_getline_from_tiles;
    h->Putline = sut_putline;
    h->Put_line = sut_put_line;
    h->Putrleline = sut_putrleline;
    h->Puttile = sut_put_tile;
    h->Seek = sut_seek;
    h->Rewind = sut_rewind;
    h->Get_image_offset = sut_get_image_offset;
    h->Get_hdr_data = sut_get_hdr_data;
    h->Set_hdr_data = sut_set_hdr_data;
    h->Get_stat = sut_get_stat;
    h->Set_stat = sut_set_stat;
    h->Get_vlt = sut_get_vlt;
    h->Get_packet = sut_get_packet;
    h->Put_packet = sut_put_packet;
    h->Wrt_hdr = sut_write_header;
    h->Get_format = sut_get_format;
    h->setactiveov = sut_set_active_ov;
    h->Close = sut_close;
    h->Free_specs = sut_free_specs;
    h->ckJPEG = sut_ckjpeg;
    h->copydata = sut_copydata;
    h->init_std_hdr = sut_init_std_hdr;
    h->init_ov = sut_init_ov;
    h->Set_number_of_images = sut_set_number_of_images;
    h->Number_of_images = sut_number_of_images;
    h->Set_active_image = sut_set_active_image;
}

// Bands and bits of a data type as the tile files report them.
void take_shape(RFILE *h, RFILE *t) {
    h->bands = t->bands;
    h->bits = t->bits;
    if (t->flags & kFlagScanHeaders) h->flags |= kFlagScanHeaders;
}

int open_fail(RFILE *h, SutLevel *head, int word) {
    free_levels(head);
    h->specs = nullptr;
    h->flags &= ~kFlagWriteFailed;
    rkl_int_error = word;
    return word;
}

// Sizes of tile file i of a level: a normal file is one supertile; the last
// column and row take what is left of a ragged image.
void file_size(const SutLevel *l, int i, int *w, int *hh) {
    const int64_t t = l->tile_size;
    const bool ragged_x = l->width != t * l->tiles_across || l->tiles_across != l->files_across * l->tiles_x;
    const bool ragged_y = l->height != t * l->tiles_down || l->tiles_down != l->files_down * l->tiles_y;
    const int last_w = ragged_x ? static_cast<int>(l->width - static_cast<int64_t>(l->files_across - 1) * l->super_width)
                                : l->super_width;
    const int last_h = ragged_y ? static_cast<int>(l->height - static_cast<int64_t>(l->files_down - 1) * l->super_height)
                                : l->super_height;
    *w = (i % l->files_across == l->files_across - 1) ? last_w : l->super_width;
    *hh = (i >= l->file_count - l->files_across) ? last_h : l->super_height;
}

int32_t tiles_of_file(const SutLevel *l, int i) {
    int w = 0, hh = 0;
    file_size(l, i, &w, &hh);
    return static_cast<int32_t>(ceil_div(w, l->tile_size) * ceil_div(hh, l->tile_size));
}

// Creates tile file i of a level with its standard, data type, sizes and
// tiling; with `header` its header is written too.  Null (the word in
// rkl_int_error) when that fails.
RFILE *create_tile_file(RFILE *h, SutLevel *l, int i, bool header) {
    const std::string name = path_of(l, i);
    RFILE *f = nullptr;
    TileOpenScope scope;
    if (h->open_mode == kModeModify || h->open_mode == kModeWriteRead) {
        f = rkl_open_mn(name.c_str());
        if (f != nullptr) {
            rkl_get_hdr_data(f, 500, &l->standard);
            rkl_get_hdr_data(f, 3, &l->dtype);
        }
    } else {
        f = rkl_open_w(name.c_str());
    }
    if (f == nullptr) return nullptr;
    int v = l->standard;
    int failed = f->standard != v ? rkl_set_hdr_data(f, 500, &v) : 0;
    v = l->dtype;
    failed |= rkl_set_hdr_data(f, 3, &v);
    int w = 0, hh = 0;
    file_size(l, i, &w, &hh);
    failed |= rkl_set_hdr_data(f, 1, &w);
    failed |= rkl_set_hdr_data(f, 2, &hh);
    v = l->tile_size;
    failed |= rkl_set_hdr_data(f, 100, &v);
    l->standard = f->standard;
    if (failed == 0 && header) failed = rkl_write_header(f);
    if (failed != 0) {
        const int word = rkl_int_error;
        rkl_close(f);
        rkl_int_error = word != 0 ? word : RKL_BADFORMAT;
        return nullptr;
    }
    return f;
}

}  // namespace

extern "C" {

RFILE *sut_open_read(RFILE *h, const char *name) {
    SutLevel *head = nullptr;
    auto fail = [&](int word) {
        open_fail(h, head, word);
        release_handle(h, false);
        rkl_int_error = word;
        return static_cast<RFILE *>(nullptr);
    };
    if (tile_open_depth > 0) return fail(RKL_BADFORMAT);
    if (read_catalog(h, &head) != 0) return fail(rkl_int_error);
    head->folder = folder_of(name);
    if (head->folder == nullptr) return fail(RKL_MALLOC);
    if (head->tile_size == 0) {
        RKL_RAISE(nullptr, RKL_BADFORMAT2, "tile size 0");
        return fail(RKL_BADFORMAT2);
    }
    for (SutLevel *l = head->next; l != nullptr; l = l->next) {
        // Every level is read through the one tile record of the handle.
        if (l->tile_size != head->tile_size) return fail(RKL_BADFORMAT);
    }
    h->specs = head;
    h->active_overview = -1;
    h->xsize = head->width;
    h->ysize = head->height;
    if (rkl_set_tiling(h, head->tile_size, head->tile_size) != 0) return fail(RKL_MALLOC);
    h->flags |= kFlagTiled | kFlagCatalog;
    RFILE *first = open_tile_file(h, path_of(head, 0));
    if (first == nullptr) return fail(rkl_int_error != 0 ? rkl_int_error : RKL_OPENFAIL);
    take_shape(h, first);
    h->standard = first->standard;
    head->standard = first->standard;
    head->dtype = first->Get_format(first);
    h->dtype = head->dtype;
    h->vlt_bits = first->vlt_bits;
    if (first->vlt_in != nullptr && first->vlt_in_entries > 0) {
        h->vlt_in = static_cast<unsigned char *>(std::calloc(256, 3));
        if (h->vlt_in == nullptr) {
            rkl_close(first);
            return fail(RKL_MALLOC);
        }
        const int n = first->vlt_in_entries < 256 ? first->vlt_in_entries : 256;
        std::memcpy(h->vlt_in, first->vlt_in, static_cast<size_t>(n) * 3);
        h->vlt_in_entries = 256;
    }
    const bool shaped = fits(h, head, first);
    rkl_close(first);
    if (!shaped) return fail(RKL_BADFORMAT);
    for (SutLevel *l = head; l != nullptr; l = l->next) {
        l->files.current = -1;
        l->files.open_count = 0;
        l->cache_limit = kCacheLimit;
        l->dtype = head->dtype;
        l->standard = head->standard;
    }
    install_slots(h);
    h->cur_line = 0;
    rkl_int_error = 0;
    h->last_error = 0;
    return h;
}

int sut_open_write(RFILE *h) {
    SutLevel *head = nullptr;
    if (tile_open_depth > 0) return open_fail(h, head, RKL_BADFORMAT), 0;
    if (read_catalog(h, &head) != 0) return open_fail(h, head, rkl_int_error), 0;
    head->folder = folder_of(h->file_name);
    if (head->folder == nullptr) return open_fail(h, head, RKL_MALLOC), 0;
    // The tiles of every level go through the one tile record of the handle.
    for (SutLevel *l = head; l != nullptr; l = l->next) {
        if (l->tile_size == 0 || l->tile_size != head->tile_size) {
            RKL_RAISE(nullptr, RKL_BADFORMAT2, "tile size");
            return open_fail(h, head, RKL_BADFORMAT2), 0;
        }
    }
    const char *env = std::getenv("RKL_STANDARD");
    if (head->dtype == 0) head->dtype = 2;
    head->standard = env != nullptr ? std::atoi(env) : 0;
    h->specs = head;
    h->xsize = head->width;
    h->ysize = head->height;
    h->dtype = head->dtype;
    h->active_overview = -1;
    if (rkl_set_tiling(h, head->tile_size, head->tile_size) != 0) return open_fail(h, head, RKL_MALLOC), 0;
    h->flags |= kFlagTiled | kFlagCatalog | kFlagHeaderWritten;
    for (SutLevel *l = head; l != nullptr; l = l->next) {
        l->dtype = head->dtype;
        l->standard = head->standard;
        if (sut_create_tile_files(h, l) != 0) {
            const int word = rkl_int_error != 0 ? rkl_int_error : RKL_OPENFAIL;
            for (SutLevel *m = head; m != nullptr; m = m->next) close_files(m);
            return open_fail(h, head, word), 0;
        }
        if (l == head) head->standard = l->standard;
    }
    h->standard = head->standard;
    for (SutLevel *l = head; l != nullptr; l = l->next) {
        l->files.current = -1;
        l->cache_limit = kCacheLimit;
    }
    install_slots(h);
    h->cur_line = 0;
    rkl_int_error = 0;
    return 1;
}

int sut_create_tile_files(RFILE *h, SutLevel *l) {
    SutLevel *head = l->head;
    for (int i = 0; i < l->file_count; ++i) {
        // Tile files that cannot be reopened for their tiles are created
        // when their first tile comes (kept open until their last).
        if (head->tiles_left != nullptr && (l != head || i != 0)) {
            l->tiles_left[i] = -1;
            continue;
        }
        RFILE *f = create_tile_file(h, l, i, l != head || i != 0);
        if (f == nullptr) return 1;
        if (l == head && i == 0) {
            take_shape(h, f);
            f->flags |= kFlagCatalogTile;
            l->files.tile_files[0] = f;
            l->files.open_count = 1;
            const RklFormat *format = format_of(f);
            if (h->open_mode == kModeWrite && format != nullptr && !(format->flags & kFormatTakesTilesWhenModified)) {
                // From now on every level keeps its files open while they
                // take tiles.
                for (SutLevel *m = head; m != nullptr; m = m->next) {
                    m->tiles_left = static_cast<int32_t *>(std::calloc(static_cast<size_t>(m->file_count), sizeof(int32_t)));
                    if (m->tiles_left == nullptr) return RKL_RAISE(nullptr, RKL_MALLOC, "sut_create_tile_files");
                }
                l->tiles_left[0] = tiles_of_file(l, 0);
            }
        } else {
            rkl_close(f);
            if (rkl_int_error != 0) return 1;
        }
    }
    return 0;
}

int sut_select_tile_file(RFILE *h) {
    SutLevel *l = level_of(h);
    if (l == nullptr || l->tiles_across <= 0 || l->tiles_x <= 0 || l->tiles_y <= 0) return 1;
    const int64_t position = h->cur_line < 0 ? 0 : h->cur_line;
    const int64_t row = position / l->tiles_across, column = position % l->tiles_across;
    int64_t file = (row / l->tiles_y) * l->files_across + column / l->tiles_x;
    if (file >= l->file_count) file = 0;
    RFILE *t = l->files.tile_files[file];
    if (t == nullptr && l->tiles_left != nullptr) {
        // Files that cannot be reopened for their tiles: created with their
        // first tile and kept open to their last; a complete one takes no
        // more.
        if (l->tiles_left[file] == 0) {
            l->files.current = -1;
            return RKL_RAISE(h, RKL_UNSUPPORTED, "sut_select_tile_file: the tile file is complete");
        }
        t = create_tile_file(h, l, static_cast<int>(file), true);
        if (t == nullptr) {
            l->files.current = -1;
            return RKL_RAISE(h, rkl_int_error != 0 ? rkl_int_error : RKL_OPENFAIL, path_of(l, static_cast<int>(file)).c_str());
        }
        t->flags |= kFlagCatalogTile;
        l->files.tile_files[file] = t;
        l->files.open_count += 1;
        l->tiles_left[file] = tiles_of_file(l, static_cast<int>(file));
    }
    if (t == nullptr) {
        if (l->files.open_count >= l->cache_limit && l->cache_limit / 2 > 0) {
            // Make room: close half the cache, in index order.
            int closed = 0;
            for (int i = 0; i < l->files.tile_file_count && closed < l->cache_limit / 2; ++i) {
                if (l->files.tile_files[i] == nullptr) continue;
                rkl_close(l->files.tile_files[i]);
                if (rkl_int_error != 0 && h->last_error == 0) h->last_error = static_cast<uint32_t>(rkl_int_error);
                l->files.tile_files[i] = nullptr;
                l->files.open_count -= 1;
                ++closed;
            }
        }
        const std::string name = path_of(l, static_cast<int>(file));
        t = open_tile_file(h, name);
        if (t == nullptr && rkl_int_error == static_cast<int>(RKL_OPENFAIL)) {
            // Out of files: a smaller cache, everything closed, one more try.
            if (l->cache_limit > l->files.open_count) l->cache_limit = static_cast<int32_t>(0.8 * l->files.open_count);
            close_files(l);
            t = open_tile_file(h, name);
        }
        if (t == nullptr) {
            l->files.current = -1;
            return RKL_RAISE(h, rkl_int_error != 0 ? rkl_int_error : RKL_OPENFAIL, name.c_str());
        }
        if (!fits(h, l, t)) {
            rkl_close(t);
            l->files.current = -1;
            return RKL_RAISE(h, RKL_BADFORMAT, name.c_str());
        }
        t->flags |= kFlagCatalogTile;
        l->files.tile_files[file] = t;
        l->files.open_count += 1;
    }
    l->files.current = static_cast<int32_t>(file);
    RasterTileInfo *ti = t->tile_info;
    const int64_t local = (row % l->tiles_y) * (ti != nullptr ? ti->tiles_across : 0) + column % l->tiles_x;
    if (rkl_seek(t, static_cast<int>(local)) != 0) {
        return RKL_RAISE(h, rkl_int_error != 0 ? rkl_int_error : RKL_PASTEND, "sut_select_tile_file");
    }
    return 0;
}

static RFILE *selected(RFILE *h) {
    SutLevel *l = level_of(h);
    if (sut_select_tile_file(h) != 0 || l->files.current < 0) return nullptr;
    return l->files.tile_files[l->files.current];
}

int sut_getline(RFILE *h, int count, void **buffers) { return rkl_generic_getline(h, count, buffers); }

// Lines in order through the tile row cache (resampled views read their
// source lines through Get_line, which must advance).
int sut_get_line(RFILE *h, int count, void **buffers) {
    if (h->flags & kFlagTiled) return rkl_getline_from_tiles(h, count, buffers);
    RFILE *t = selected(h);
    if (t == nullptr) return 0;
    h->cur_line += 1;
    const int r = t->Get_line(t, count, buffers);
    if (r == 0 && h->last_error == 0) h->last_error = t->last_error;
    return r;
}

int sut_get_tile(RFILE *h, int count, void **buffers, int *results) {
    RFILE *t = selected(h);
    if (t == nullptr) return 0;
    h->cur_line += 1;
    if (rkl_check_tile_read(t) != 0) {
        h->last_error = t->last_error;
        return 0;
    }
    const int r = t->Gettile(t, count, buffers, results);
    if (r == 0) h->last_error = t->last_error != 0 ? t->last_error : RKL_READFAIL;
    return r;
}

int sut_putline(RFILE *h, int count, void **buffers) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 0;
    }
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "sut_putline", 0);
    if (!(h->flags & kFlagHeaderWritten) && !(h->flags & kFlagRaw) && rkl_write_header(h) != 0) return 0;
    if (h->cur_line >= h->ysize || h->cur_line < 0) return RKL_RAISE_R(h, RKL_PASTEND, "sut_putline", 0);
    if (h->flags & kFlagTiled) return rkl_put_line_to_tiles(h, count, buffers);
    return sut_put_line(h, count, buffers);
}

int sut_put_line(RFILE *h, int count, void **buffers) {
    RFILE *t = selected(h);
    if (t == nullptr) return 0;
    const int32_t w = t->xsize, ht = t->ysize, line = t->cur_line;
    t->cur_line = h->cur_line;
    t->xsize = h->xsize;
    t->ysize = h->ysize;
    const int r = t->Put_line(t, count, buffers);
    t->xsize = w;
    t->ysize = ht;
    t->cur_line = line + 1;
    if (r == 0) h->last_error = t->last_error != 0 ? t->last_error : RKL_WRITEFAIL;
    return r;
}

int sut_putrleline(RFILE *h, int count, void **buffers) {
    RFILE *t = selected(h);
    if (t == nullptr) return 0;
    const int r = t->Putrleline(t, count, buffers);
    h->cur_line += 1;
    if (r == 0) h->last_error = t->last_error;
    return r;
}

int sut_put_tile(RFILE *h, int count, void **buffers, void **uniform) {
    RFILE *t = selected(h);
    if (t == nullptr) return 0;
    h->cur_line += 1;
    if (rkl_check_tile_write(t) != 0) {
        h->last_error = t->last_error;
        return 0;
    }
    const int r = t->Puttile(t, count, buffers, uniform);
    if (r == 0) h->last_error = t->last_error != 0 ? t->last_error : RKL_WRITEFAIL;
    SutLevel *l = level_of(h);
    const int32_t file = l->files.current;
    if (r != 0 && l->tiles_left != nullptr && file >= 0 && l->tiles_left[file] > 0 && --l->tiles_left[file] == 0) {
        // Its last tile: the file is finished now.
        rkl_close(t);
        if (rkl_int_error != 0) h->last_error = static_cast<uint32_t>(rkl_int_error);
        l->files.tile_files[file] = nullptr;
        l->files.open_count -= 1;
        l->files.current = -1;
        if (h->last_error != 0) return 0;
    }
    return r;
}

int sut_seek(RFILE *h, int position) {
    h->cur_line = position;
    return 0;
}

void sut_rewind(RFILE *h) {
    h->cur_line = 0;
    RFILE *t = selected(h);
    if (t != nullptr) rkl_rewind(t);
}

int sut_get_image_offset(RFILE *h) {
    RFILE *t = selected(h);
    return t != nullptr ? t->Get_image_offset(t) : 0;
}

int sut_get_hdr_data(RFILE *h, int id, void *value) {
    SutLevel *l = level_of(h);
    auto *v = static_cast<int *>(value);
    const bool tiled = (h->flags & kFlagTiled) != 0;
    switch (id) {
        case 4: return 0;
        case 100: *v = tiled && l != nullptr ? l->head->tile_size : 0; return 0;
        case 101: *v = tiled && l != nullptr ? l->tiles_across : 0; return 0;
        case 102: *v = tiled && l != nullptr ? l->tiles_down : 0; return 0;
        case 200: *v = l != nullptr ? l->head->overview_count : 0; return 0;
        default: return with_first_file(h, 1, [&](RFILE *t) { return t->Get_hdr_data(t, id, value); });
    }
}

int sut_set_hdr_data(RFILE *h, int id, void *value) {
    SutLevel *l = level_of(h);
    switch (id) {
        case 1: case 2:
            // The catalogue's sizes are those of its text.
            if (l != nullptr) {
                h->xsize = l->width;
                h->ysize = l->height;
            }
            return 0;
        case 3: case 4: case 101: case 102: case 402: case 500: case 506: case 508: return 0;
        case 100: return (l != nullptr && *static_cast<int *>(value) == l->head->tile_size) ? 0 : 1;
        default: return with_first_file(h, 1, [&](RFILE *t) { return t->Set_hdr_data(t, id, value); });
    }
}

int sut_get_stat(RFILE *h, RasterStat *stat) {
    const int r = with_first_file(h, 1, [&](RFILE *t) { return t->Get_stat(t, stat); });
    SutLevel *l = level_of(h);
    stat->overviews = l != nullptr ? l->head->overview_count : 0;
    return r;
}

int sut_set_stat(RFILE *h, RasterStat *stat) {
    return with_first_file(h, 1, [&](RFILE *t) {
        RasterStat s = *stat;
        s.xsize = t->xsize;
        s.ysize = t->ysize;
        if (t->tile_info != nullptr) {
            s.tiles_across = t->tile_info->tiles_across;
            s.tiles_down = t->tile_info->tiles_down;
        }
        return t->Set_stat(t, &s);
    });
}

int sut_get_vlt(RFILE *h, void *table) {
    return with_first_file(h, 1, [&](RFILE *t) { return t->Get_vlt(t, table); });
}
int sut_get_packet(RFILE *h, void *packet) {
    return with_first_file(h, 1, [&](RFILE *t) { return t->Get_packet(t, packet); });
}
int sut_put_packet(RFILE *h, void *packet) {
    return with_first_file(h, 1, [&](RFILE *t) { return t->Put_packet(t, packet); });
}
int sut_write_header(RFILE *h) {
    const int r = with_first_file(h, 1, [&](RFILE *t) { return rkl_write_header(t); });
    if (r == 0) h->flags |= kFlagHeaderWritten;
    return r;
}

int sut_get_format(RFILE *h) {
    SutLevel *l = level_of(h);
    return l != nullptr ? l->head->dtype : h->dtype;
}

int sut_set_active_ov(RFILE *h, int overview) {
    SutLevel *head = head_of(h);
    if (head == nullptr) return 1;
    SutLevel *l = head;
    if (overview != -1) {
        l = head->next;
        while (l != nullptr && l->overview != overview) l = l->next;
        if (l == nullptr) return 1;
    }
    head->active = l;
    h->specs = l;
    h->active_overview = overview;
    h->xsize = l->width;
    h->ysize = l->height;
    if (h->tile_info != nullptr) {
        rkl_drop_tile_row(h);
        h->tile_info->tiles_across = l->tiles_across;
        h->tile_info->tiles_down = l->tiles_down;
        std::free(h->tile_info->directory);
        h->tile_info->directory = nullptr;
    }
    rkl_rewind(h);
    return 0;
}

void sut_close(RFILE *h) {
    SutLevel *head = head_of(h);
    uint32_t word = 0;
    for (SutLevel *l = head; l != nullptr; l = l->next) {
        // Every file the catalogue names exists: those that took no tile
        // are written now with their header.
        for (int i = 0; l->tiles_left != nullptr && i < l->file_count; ++i) {
            if (l->tiles_left[i] != -1) continue;
            RFILE *f = create_tile_file(h, l, i, true);
            if (f != nullptr) rkl_close(f);
            if ((f == nullptr || rkl_int_error != 0) && word == 0)
                word = static_cast<uint32_t>(rkl_int_error != 0 ? rkl_int_error : RKL_WRITEFAIL);
            l->tiles_left[i] = 0;
        }
        const uint32_t w = close_files(l);
        if (word == 0) word = w;
    }
    if (word != 0) h->last_error = word;
    // The catalogue text is never written: a failed tile write must not
    // remove it.
    h->flags &= ~kFlagWriteFailed;
    sut_free_specs(h);
}

void sut_free_specs(RFILE *h) {
    SutLevel *head = head_of(h);
    if (head == nullptr) return;
    for (SutLevel *l = head; l != nullptr; l = l->next) close_files(l);
    free_levels(head);
    h->specs = nullptr;
}

void sut_ckjpeg(RFILE *h) { RKL_RAISE(h, RKL_UNSUPPORTED, "supertile catalogue"); }
int sut_copydata(RFILE *src, RFILE *) { return RKL_RAISE_R(src, RKL_UNSUPPORTED, "supertile catalogue", 0); }
int sut_init_std_hdr(RFILE *nw, RFILE *) { return RKL_RAISE_R(nw, RKL_UNSUPPORTED, "supertile catalogue", 0); }
int sut_init_ov(RFILE *h, RFILE *) { return RKL_RAISE_R(h, RKL_UNSUPPORTED, "supertile catalogue", 0); }
int sut_set_number_of_images(RFILE *h, int) { return RKL_RAISE_R(h, RKL_UNSUPPORTED, "supertile catalogue", 0); }
int sut_number_of_images(RFILE *) { return 0; }
int sut_set_active_image(RFILE *h, int image) {
    if (image == -1) return 1;
    return RKL_RAISE_R(h, RKL_UNSUPPORTED, "supertile catalogue", 0);
}

int sut_first_tile_file(RFILE **slot) {
    RFILE *h = *slot;
    SutLevel *head = head_of(h);
    if (head == nullptr) {
        *slot = nullptr;
        return 0;
    }
    SutLevel *active = level_of(h);
    const int32_t saved = h->cur_line;
    h->specs = head;
    h->cur_line = 0;
    RFILE *t = selected(h);
    h->specs = active;
    h->cur_line = saved;
    *slot = t;
    return 0;
}

int sut_copy_data(RFILE *src, RFILE *dst) {
    const int64_t bytes = static_cast<int64_t>(src->xsize > 0 ? src->xsize : 1) * 8 + 64;
    std::vector<unsigned char> r, g, b;
    try {
        r.assign(static_cast<size_t>(bytes), 0);
        g.assign(r.size(), 0);
        b.assign(r.size(), 0);
    } catch (...) {
        return RKL_RAISE(dst, RKL_MALLOC, "sut_copy_data");
    }
    int overviews = 0;
    if (rkl_get_hdr_data(src, 200, &overviews) != 0) overviews = 0;
    for (int level = -1; level < overviews; ++level) {
        int result = rkl_set_active_ov(src, level);
        if (result == 0) result = rkl_set_active_ov(dst, level);
        if (result == 0) result = rkl_seek(src, 0);
        if (result == 0) result = rkl_seek(dst, 0);
        const bool rgb = src->bands == 3;
        for (int y = 0; result == 0 && y < src->ysize; ++y) {
            result = rgb ? rkl_get_rgb_line(src, r.data(), g.data(), b.data()) : rkl_get_line(src, r.data());
            if (result == 0) result = rgb ? rkl_put_rgb_line(dst, r.data(), g.data(), b.data()) : rkl_put_line(dst, r.data());
        }
        if (result != 0) {
            if (dst->last_error == 0) dst->last_error = static_cast<uint32_t>(rkl_int_error);
            return result;
        }
    }
    return 0;
}

}  // extern "C"

namespace {

bool identify(RklProbe &p) { return std::memcmp(p.head, "SUPERT!", 7) == 0; }

RFILE *open(RklProbe &p) { return sut_open_read(p.h, p.name); }

int open_write(RFILE *h) { return sut_open_write(h); }
void first_tile_file(RFILE **slot) { sut_first_tile_file(slot); }

const RklCatalogServices kServices = {open_write, sut_copy_data, first_tile_file};

}  // namespace

// The catalogue has no standard of its own: its tile files carry theirs.
const RklFormat kCatalogFormat = {"SUPERT", identify, open, nullptr, nullptr, 0, nullptr,
                                  kFormatCatalog, RKL_UNSUPPORTED, nullptr, &kServices};
