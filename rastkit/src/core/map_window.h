// Records of the file-handle and mapped-view input/output sets.
#pragma once

#include "rastkit/src/core/rfile.h"

// Stream of the file-handle set: a POSIX descriptor.
struct FdStream {
    int fd;
};

// Stream of the mapped-view set: one 128 KB window of the file is mapped at
// a time; reads and writes slide it along.
struct RasterMapWindow {
    unsigned char *view;   // the mapped window
    size_t view_length;    // bytes mapped (the window clipped at the end of the file)
    int64_t file_size;
    int64_t position;      // logical byte position
    int64_t window_base;   // file offset of the window, a multiple of window_size
    int32_t window_size;   // 131072
    bool writable;         // read-write pages
    FdStream *file;        // the descriptor stream the view belongs to
};
