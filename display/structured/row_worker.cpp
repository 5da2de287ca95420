// The row worker's thread and the routines that start, feed, collect and
// stop a worker: shared by the face-row and the plane-pair pipelines.
#include <cstdio>

#include "display/structured/internal.h"
#include "model/status_codes.h"
#include "platform/sys/process.h"

using namespace quandor::display::detail;

void VMisopara_thread(IsoparaWorker* w) {
  no_spin();
  for (;;) {
    if (!wait_semaphore(w->empty)) {
      // The drawing thread cannot know whether a job was handed out: the
      // worker ends, tells the drawing thread, and unblocks whoever waits.
      __atomic_store_n(&w->failed, 1, __ATOMIC_RELEASE);
      post_failure(kIsoparaWaitFailed, "%ld", last_sync_error());
      release_semaphore(w->full);
      release_semaphore(w->complete);
      return;
    }
    if (!w->run) {
      if (!release_semaphore(w->full)) post_failure(kIsoparaReleaseFailed, " 2 %ld", last_sync_error());
      if (!release_semaphore(w->complete)) post_failure(kIsoparaReleaseFailed, " 3 %ld", last_sync_error());
      return;
    }
    if (w->ring_pass)
      w->ring_pass(w);  // a pass of the plane-pair pipeline's ring
    else
      run_job(w);
    if (!release_semaphore(w->full)) {
      // The drawing thread waits for this row: mark the pass failed and try
      // once more, so that it wakes, sees the failure and ends the pass.
      __atomic_store_n(&w->failed, 1, __ATOMIC_RELEASE);
      post_failure(kIsoparaReleaseFailed, " 1 %ld", last_sync_error());
      release_semaphore(w->full);
    }
  }
}

namespace {

void thread_body(void* arg) { VMisopara_thread(static_cast<IsoparaWorker*>(arg)); }

int setup_worker(IsoparaWorker* w, const char* empty, const char* full, const char* complete) {
  w->run = 1;
  w->busy = 0;
  w->failed = 0;
  w->thread = w->empty = w->full = w->complete = nullptr;
  w->previous_row = w->job_row = w->output_row = w->mid_row = nullptr;
  w->stretch = nullptr;
  w->ring_pass = nullptr;
  w->pairs_done = w->sleeping = 0;
  std::snprintf(w->empty_name, sizeof w->empty_name, "%s", empty);
  std::snprintf(w->full_name, sizeof w->full_name, "%s", full);
  std::snprintf(w->complete_name, sizeof w->complete_name, "%s", complete);
  if (!create_semaphore(&w->empty, w->empty_name) || !create_semaphore(&w->full, w->full_name) ||
      !create_semaphore(&w->complete, w->complete_name)) {
    show_failure(kIsoparaSemaphoreFailed, nullptr, 0);
    return kIsoparaSemaphoreFailed;
  }
  if (!start_thread(&w->thread, thread_body, w)) {
    show_failure(kIsoparaThreadFailed, nullptr, 0);
    return kIsoparaThreadFailed;
  }
  return kStatusSuccess;
}

}  // namespace

namespace quandor::display::detail {

int start_worker(IsoparaWorker* w, int index) {
  const long pid = long(quandor::sys::current_process_id());
  char e[64], f[64], c[64];
  if (index < 0) {
    std::snprintf(e, sizeof e, "VMisopara_empty_buffer%-ld", pid);
    std::snprintf(f, sizeof f, "VMisopara_full_buffer%-ld", pid);
    std::snprintf(c, sizeof c, "VMisopara_thread_complete%-ld", pid);
  } else {
    std::snprintf(e, sizeof e, "VMisopara_empty_buffer%ld_%ld", long(index), pid);
    std::snprintf(f, sizeof f, "VMisopara_full_buffer%ld_%ld", long(index), pid);
    std::snprintf(c, sizeof c, "VMisopara_thread_complete%ld_%ld", long(index), pid);
  }
  return setup_worker(w, e, f, c);
}

// Stops a worker: no job may be out unless `busy` says so. Returns false on
// a synchronisation failure (reported).
bool stop_worker(IsoparaWorker* w) {
  bool ok = true;
  if (w->thread) {
    const bool failed = __atomic_load_n(&w->failed, __ATOMIC_ACQUIRE) != 0;
    // Collect a job that may still be out (also after a failed wait).
    if (w->busy && !wait_semaphore(w->full)) {
      show_failure(kIsoparaWaitFailed, "%ld", last_sync_error());
      ok = false;
    }
    w->busy = 0;
    w->run = 0;
    // Tell the thread to end; a worker that ended on a failure of its own
    // has released its semaphores already, so a refused release is no news.
    bool released = false;
    for (int attempt = 0; attempt < 3 && !released; ++attempt) released = release_semaphore(w->empty);
    if (!released && !failed) {
      show_failure(kIsoparaReleaseFailed, "%ld", last_sync_error());
      ok = false;
    }
    if (!wait_semaphore(w->complete)) {
      show_failure(kIsoparaStopWaitFailed, "%ld", last_sync_error());
      ok = false;
    }
    join_thread(&w->thread);
  }
  close_semaphore(&w->full);
  close_semaphore(&w->empty);
  close_semaphore(&w->complete);
  w->previous_row = w->job_row = w->output_row = w->mid_row = nullptr;
  return ok;
}

// Hands a job out; false (reported as `code`) when the release fails.
bool hand_out(IsoparaWorker* w, int code) {
  if (__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE)) return false;
  w->busy = 1;
  if (!release_semaphore(w->empty)) {
    w->busy = 0;
    show_failure(code, "%ld", last_sync_error());
    return false;
  }
  return true;
}

// Waits for a handed-out job; false when the wait failed or the worker
// reported a failure of its own.
bool wait_job(IsoparaWorker* w) {
  if (!w->busy) return !__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE);
  if (!wait_semaphore(w->full)) {
    // The job may still be out: busy stays set, so that the stop routine
    // collects it before the rows are freed.
    __atomic_store_n(&w->failed, 1, __ATOMIC_RELEASE);
    show_failure(kIsoparaWaitFailed, "%ld", last_sync_error());
    return false;
  }
  w->busy = 0;
  return !__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE);
}

}  // namespace quandor::display::detail
