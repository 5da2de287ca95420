// Installing a format's operation slots from its slot table, ending failed
// opens, and the small slots that several formats share.
#include "rastkit/src/formats/formats.h"
#include <cstddef>

namespace rastkit {

namespace {

// Fn is deduced from both arguments, so a slot paired with a table member of another function type
// does not compile. A mix-up between two slots of the same type, such as Getline and Get_line,
// still does.
template <class Fn>
void put(Fn &slot, Fn value) {
    if (value != nullptr) slot = value;
}

}  // namespace

// A second table can be laid over the first: its non-null entries win, but it cannot set a slot
// back to null. A slot added to both structures also needs its line here; the size check at the
// end of the file does not notice a missing one.
void install_slots(RFILE *h, const RklSlots &s) {
    put(h->Getline, s.Getline);
    put(h->Get_line, s.Get_line);
    put(h->Getline16, s.Getline16);
    put(h->Get_line16, s.Get_line16);
    put(h->Getlinefromtile, s.Getlinefromtile);
    put(h->Getrleline, s.Getrleline);
    put(h->Getrlestrip, s.Getrlestrip);
    put(h->Get_interleaved, s.Get_interleaved);
    put(h->Putline, s.Putline);
    put(h->Put_line, s.Put_line);
    put(h->Putline16, s.Putline16);
    put(h->Put_line16, s.Put_line16);
    put(h->Putrleline, s.Putrleline);
    put(h->Put_interleaved, s.Put_interleaved);
    put(h->Putlinetotile, s.Putlinetotile);
    put(h->Gettile, s.Gettile);
    put(h->Puttile, s.Puttile);
    put(h->Gettile16, s.Gettile16);
    put(h->Puttile16, s.Puttile16);
    put(h->Getrletile, s.Getrletile);
    put(h->Putrletile, s.Putrletile);
    put(h->Get_hdr_data, s.Get_hdr_data);
    put(h->Set_hdr_data, s.Set_hdr_data);
    put(h->Get_stat, s.Get_stat);
    put(h->Set_stat, s.Set_stat);
    put(h->Get_vlt, s.Get_vlt);
    put(h->Get_format, s.Get_format);
    put(h->Get_packet, s.Get_packet);
    put(h->Put_packet, s.Put_packet);
    put(h->copydata, s.copydata);
    put(h->init_std_hdr, s.init_std_hdr);
    put(h->init_ov, s.init_ov);
    put(h->setactiveov, s.setactiveov);
    put(h->Wrt_hdr, s.Wrt_hdr);
    put(h->Seek, s.Seek);
    put(h->Number_of_images, s.Number_of_images);
    put(h->Set_number_of_images, s.Set_number_of_images);
    put(h->Set_active_image, s.Set_active_image);
    put(h->Randomize, s.Randomize);
    put(h->Rewind, s.Rewind);
    put(h->ckJPEG, s.ckJPEG);
    put(h->Close, s.Close);
    put(h->Free_specs, s.Free_specs);
    put(h->Get_image_offset, s.Get_image_offset);
}

RFILE *fail_open(RFILE *h, RklVoidFn free_specs, int word, const char *note) {
    // Must come before the release, since it works on the handle that release_handle gives up.
    if (free_specs != nullptr) free_specs(h);
    release_handle(h, false);
    // The word is set last, so nothing the clean-up leaves in rkl_int_error outlasts it. The raise
    // gets a null handle because h is already released.
    if (note != nullptr) RKL_RAISE(nullptr, word, note);
    else rkl_int_error = word;
    return nullptr;
}

int single_image(RFILE *) { return 1; }
int nothing_to_index(RFILE *) { return 0; }
// Asking for image 5, for example, returns 0 and changes nothing on the handle.
int any_image_count(RFILE *, int) { return 0; }

}  // namespace rastkit

// The table mirrors the handle's slot block member for member.
static_assert(sizeof(rastkit::RklSlots) == offsetof(RFILE, io_open) - offsetof(RFILE, Getline),
              "RklSlots must list the slots of RFILE");
