// Stubs of the library parts that are not built yet; see pending.h.
#include "pending.h"
#include "squetch.h"

#include <cstdlib>

using namespace rastkit;

extern "C" {

int rkl_put_line_to_tiles(RFILE *h, int, void **) { return RKL_RAISE_R(h, RKL_UNSUPPORTED, "tiled line writing", 0); }
int rkl_tile_get_interleaved(RFILE *h, void *) { return RKL_RAISE_R(h, RKL_UNSUPPORTED, "tiled interleaved read", 0); }
int rkl_tile_put_interleaved(RFILE *h, void *) { return RKL_RAISE_R(h, RKL_UNSUPPORTED, "tiled interleaved write", 0); }

int rkl_squetch_getline(RFILE *h, int, void **) { return RKL_RAISE_R(h, RKL_UNSUPPORTED, "squetch view", 0); }
int rkl_squetch_get_interleaved(RFILE *h, void *) { return RKL_RAISE_R(h, RKL_UNSUPPORTED, "squetch view", 0); }

// Nothing creates a decode state yet, so there is nothing to free.
void rkl_free_decode_state(RFILE *h) { h->decode_state = nullptr; }
int rkl_decode_checkpoint_lines(RFILE *) { return -1; }
int rkl_decode_rle_image(RFILE *h, void **, void **) { return RKL_RAISE(h, RKL_UNSUPPORTED, "rkl_get_rle_image"); }

// Nothing creates a JPEG packet record yet.
void rkl_release_jpeg(RFILE *h) { h->jpeg = nullptr; }
int rkl_jpeg_get_quality(RFILE *) { return 0; }
void rkl_jpeg_set_quality(RFILE *, int) {}
int rkl_codec_open(RFILE *h, int) { return RKL_RAISE(h, RKL_JPEGHW, "JPEG compression driver"); }
int rkl_codec_close(RFILE *) { return 0; }

}  // extern "C"
