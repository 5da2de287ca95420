// CCITT Group 3 / Group 4 codec (ITU-T T.4 and T.6) and the run-length
// line store of the raster library.
//
// Shapes of bilevel data inside the library:
//  - run-length line: 16-bit run lengths, alternately white (0) and black (1),
//    always starting with a white run (0 when the line starts black); the
//    runs add up to the width. Lines produced by the decoders have an odd
//    number of runs (a final black run is followed by a white run of 0).
//  - packed line: 16-bit words, pixel i is bit (15 - i % 16) of word i / 16,
//    a set bit is black.
//  - coded stream: least significant bit first within 16-bit little-endian
//    words, i.e. the first code bit is bit 0 of the first byte. Data stored
//    with the opposite fill order is reversed byte by byte through
//    RasterDecodeState::bit_reverse.
//
// Status values of the codec (returned, never raised as error words):
//   CIT_OK (1), CIT_NOMEM (0x2660104), CIT_FULL (0x2660464),
//   CIT_BADDATA (0x2660514), CIT_BADMODE (0x266002C).
//
// The decoders never read outside the data they are given, refuse unknown
// codes, lines whose runs exceed or do not reach the width, streams that
// end before all lines are decoded, Group 3 lines without their end-of-line
// code, and streams with anything but fill bits or the end-of-page code
// after the last line (data of another coding, or lines decoded out of
// step); the lines decoded before the fault stay stored, except after a
// fault at the end of the stream, which leaves no line readable.
#pragma once

#include <cstddef>
#include <cstdint>

struct RFILE;  // the raster handle; its layout belongs to the library core

inline constexpr int32_t CIT_OK = 1;
inline constexpr int32_t CIT_NOMEM = 0x2660104;
inline constexpr int32_t CIT_FULL = 0x2660464;
inline constexpr int32_t CIT_BADDATA = 0x2660514;
inline constexpr int32_t CIT_BADMODE = 0x266002C;

// Option bit of CitInput::options: swap black and white on output.
inline constexpr int32_t CIT_OPT_SWAP_COLOURS = 0x10;

// Encoder mode bits (CitEncoder::mode).
inline constexpr int32_t CIT_MODE_2D = 1;          // two-dimensional Group 3
inline constexpr int32_t CIT_MODE_BYTE_ALIGN = 2;  // MH: byte-aligned lines, no EOL

// Encoder for one image. Allocated zeroed by cit_alloc_encoder, set up by
// cit_g3_init_encoder / cit_g4_init_encoder, released by cit_free_encoder.
struct CitEncoder {
  int32_t lines;           // lines of the image
  int32_t width;           // pixels per line
  uint32_t bit_acc;        // pending bits, first bit in bit 0
  int32_t bit_count;       // number of pending bits (< 16 between calls)
  int32_t words_free;      // 16-bit words still free in the output
  uint8_t* out_pos;        // next output byte
  int32_t* reference;      // changing elements of the reference line,
                           // followed by two sentinels equal to the width
  int32_t ref_count;       // changing elements in `reference` (no sentinels)
  uint16_t* out_start;     // output buffer
  int32_t out_size;        // its size in 16-bit words
  int32_t mode;            // CIT_MODE_* bits
  int32_t k;               // Group 3 K
  int32_t k_countdown;     // lines until the next one-dimensional line
  int32_t min_words;       // minimum 16-bit words per coded line (0 = none)
  int32_t* white_line;     // all-white reference of Group 4 (the width only)
  // internal work space (owned, sized by the width)
  int32_t* cur;            // changing elements of the line being coded
  int32_t capacity;        // elements allocated in `reference` and `cur`
  int32_t lines_done;      // lines coded since the last init
  int32_t use_eol;         // 1: Group 3 with end-of-line codes
};

// Input description of the decoders. On return `lines_decoded` holds the
// number of lines handed to the callback and `bytes_used` the bytes read.
struct CitInput {
  const uint8_t* data;
  int32_t length;         // bytes of data
  int32_t width;          // pixels per line (1 .. 65535)
  int32_t lines;          // lines in the stream
  int32_t k;              // Group 3: 0 or more = two-dimensional, < 0 = 1-D
  int32_t options;        // CIT_OPT_* bits
  int32_t lines_decoded;  // out
  int32_t bytes_used;     // out
};

// Run store: where the line callback puts decoded lines.
struct CitRunStore {
  uint16_t* runs;        // run buffer (malloc'ed when growable)
  int32_t capacity;      // its size in bytes
  int32_t used;          // runs stored
  int32_t* index;        // per line: position of its first run
  int32_t first_line;    // 0-based number of the first line stored
  int32_t lines;         // lines the index has room for
  int32_t total_lines;   // lines of the whole image (for the growth rule)
  int32_t width;         // pixels per line
  int32_t growable;      // 1: the run buffer may be enlarged (realloc)
};

// Line callback: runs of one line, their count and the line number (from 1).
// Returns CIT_OK or a status that stops decoding.
using CitLineCallback = int32_t (*)(CitRunStore* store, const uint16_t* runs,
                                    int32_t count, int32_t line);

// Decode state of a CCITT-coded image (the handle's decode_state).
struct RasterDecodeState {
  uint16_t* run_buffer;        // runs of the decoded image or block
  int32_t* run_index;          // per line: first run in run_buffer
  int32_t run_capacity;        // bytes of run_buffer
  int32_t needs_decoding;      // 1 until the image has been decoded
  uint8_t* compressed;         // compressed data
  int32_t compressed_length;   // bytes
  int32_t output_size;         // bytes of the encoder's output buffer
  int32_t output_allotted;     // bytes allotted to it
  CitEncoder* encoder;
  uint8_t bit_reverse[256];    // entry i is i with its bits reversed
  uint16_t* ref_runs[2];       // reference-line buffers of the encoders
  int32_t ref_runs_words;      // 16-bit words in each of them
  // Group 4 checkpoints
  int32_t block_first_line;    // first line of the decoded block
  int32_t lines_per_checkpoint;  // -1: decode the whole image at once
  int32_t growable_runs;       // 1: the run buffer may grow
  int32_t checkpoint_count;    // entries in the four tables below
  uint16_t** cp_reference;     // saved reference line (runs) per checkpoint
  uint32_t* cp_bit_acc;        // saved bit accumulator
  int32_t* cp_bit_count;       // saved bit count
  int32_t* cp_data_pos;        // saved data position (bytes)
  uint16_t* line_buffer[2];    // work lines of the block decoder
  int32_t line_buffer_words;   // 16-bit words in each of them
  int32_t run_index_lines;     // entries in run_index
  int32_t lines_decoded;       // lines stored from block_first_line on
  int32_t runs_used;           // 16-bit runs stored in run_buffer
};

// ---- run-length lines -----------------------------------------------------
// (the exported rkl_packed_to_rle, rkl_rle_to_packed and rkl_unpack_rle are
// declared in include/rastkit.h)

// Bit-reversal table (entry i is i with its 8 bits in reverse order).
extern const uint8_t cit_bit_reverse_table[256];
// Reverses the bit order of every byte in place.
void cit_reverse_bits(uint8_t* data, size_t length);

// ---- encoder --------------------------------------------------------------
int32_t cit_alloc_encoder(CitEncoder** encoder, RFILE* handle);
void cit_free_encoder(CitEncoder* encoder, RFILE* handle);
int32_t cit_g3_init_encoder(CitEncoder* enc, int32_t width, int32_t lines,
                            uint16_t* output, int32_t output_words,
                            int32_t totals, int32_t k, int32_t min_words);
int32_t cit_g4_init_encoder(CitEncoder* enc, int32_t width, int32_t lines,
                            uint16_t* output, int32_t output_words,
                            int32_t totals);
int32_t cit_g3_encode_line(CitEncoder* enc, const uint16_t* runs, int32_t count);
int32_t cit_encode_1d_line(CitEncoder* enc, const uint16_t* runs, int32_t count);
int32_t cit_encode_2d_line(CitEncoder* enc, const uint16_t* runs, int32_t count);
int32_t cit_g3_finish(CitEncoder* enc, int32_t* length_words);
int32_t cit_g4_finish(CitEncoder* enc, int32_t* length_words);
// Moves the encoder to a larger (re-allocated) output buffer; the bytes
// already written must have been carried over by the caller.
void cit_encoder_rebase(CitEncoder* enc, uint16_t* output, int32_t output_words);
// Bytes written so far (whole 16-bit words).
int32_t cit_encoder_bytes_used(const CitEncoder* enc);

// ---- decoders -------------------------------------------------------------
int32_t cit_g3_decode(CitInput* in, CitRunStore* store, CitLineCallback callback);
int32_t cit_mh_decode(CitInput* in, CitRunStore* store, CitLineCallback callback);
int32_t cit_g4_decode(CitInput* in, CitRunStore* store, CitLineCallback callback);
// Continues a Group 4 stream from a saved position: `reference` holds the
// runs of the line before `first_line` (0-based); lines first_line ..
// block_start + store->lines - 1 (at most in->lines) are decoded, and those
// from block_start on are handed to the callback. `line` is work space of
// width + 3 words. On return the position and `reference` describe the
// stream after the last decoded line.
int32_t cit_g4_decode_lines(CitInput* in, CitRunStore* store,
                            CitLineCallback callback, uint16_t* reference,
                            uint16_t* line, int32_t first_line,
                            int32_t* data_pos, uint32_t* bit_acc,
                            int32_t* bit_count, int32_t block_start);
// The library's line callback: appends the line to the run buffer (odd-count
// rule), records its position in the index and grows the buffer.
int32_t cit_grow_runs(CitRunStore* store, const uint16_t* runs, int32_t count,
                      int32_t line);

// ---- decode state (handle-free parts) -------------------------------------
// Creates a decode state with empty buffers, needs_decoding 1, lines per
// checkpoint -1 and the bit-reversal table; CIT_OK or CIT_NOMEM.
int32_t cit_new_decode_state(RasterDecodeState** state);
// Frees the state with every buffer it holds (null is ignored).
void cit_delete_decode_state(RasterDecodeState* state);

// Decoding kinds of cit_decode_image.
enum CitKind : int32_t { CIT_KIND_G3 = 1, CIT_KIND_MH = 2, CIT_KIND_G4 = 4 };

// Lines worth decoding of an image of `lines` lines coded in `bytes` bytes
// (`k` as in CitInput, for Group 3): at most one more than the stream can
// hold by the fewest bits a line of its coding takes, so that a stream that
// claims more lines than it has bits fails where its data ends and sizes
// nothing by the lines it claims. A stream of so many lines can never be
// decoded whole, so no short stream passes for a complete image.
int32_t cit_decodable_lines(int32_t kind, int32_t k, int64_t bytes, int32_t lines);

// Decodes a whole image from `state->compressed` into the state's run buffer
// and index (the buffer grows as needed and is shrunk to the runs used
// afterwards). `rle_bytes` receives the bytes of runs stored. The lines
// decoded before a fault stay readable through cit_line_runs. The run index
// and the lines decoded are bounded by cit_decodable_lines.
int32_t cit_decode_image(RasterDecodeState* state, int32_t kind, int32_t width,
                         int32_t lines, int32_t k, int32_t* rle_bytes);
// Group 4 with checkpoints: decodes the block of state->lines_per_checkpoint
// lines that holds `line` (0-based), continuing from the nearest saved
// checkpoint. With a non-growable run buffer a full buffer gives CIT_NOMEM
// and `rle_bytes` an estimate of the bytes needed. `lines` is bounded by
// cit_decodable_lines before anything is sized by it.
int32_t cit_decode_block(RasterDecodeState* state, int32_t width,
                         int32_t lines, int32_t line, int32_t* rle_bytes);
// Runs of a decoded line (0-based image line); null when the line is not in
// the decoded image or block. `count` receives the number of runs.
const uint16_t* cit_line_runs(const RasterDecodeState* state, int32_t width,
                              int32_t line, int32_t* count);

// ---- line writer (handle-free part of the CCITT Put_line services) --------
// Output buffer of a new image: xsize * ysize bytes, divided by 115 when the
// image is untiled and that product is at least 8000 (never below what one
// line and the end-of-page codes need).
int32_t cit_initial_output_bytes(int32_t xsize, int32_t ysize, int32_t tiled);
// Enlarged output buffer after `lines_done` lines: xsize + (ysize + xsize) /
// (lines_done + 1) times the current size, raised in steps of xsize until it
// exceeds the current size by at least twice xsize. 0 when it would not fit
// 32 bits.
int32_t cit_grown_output_bytes(int32_t xsize, int32_t ysize, int32_t lines_done, int32_t current);
// Codes packed line `line` (0-based; lines in order) of an image of
// xsize x ysize with Group 3 (CIT_KIND_G3: one-dimensional with end-of-line
// codes; CIT_KIND_MH: byte-aligned, no end-of-line codes) or Group 4. The
// first line sets up the encoder, the reference buffers and the output
// buffer (state->compressed, state->output_size bytes); the buffer grows
// between lines. After the last line the stream is finished, its bytes are
// bit-reversed when `reverse_bits` is set, the encoder is released and
// `*data` / `*bytes` give the stream to write (owned by the state, stream
// length also in state->output_allotted); before that `*data` is null.
int32_t cit_encode_packed_line(RasterDecodeState* state, int32_t kind, const uint16_t* packed,
                               int32_t xsize, int32_t ysize, int32_t line, int32_t tiled,
                               int32_t reverse_bits, const uint8_t** data, int32_t* bytes);
