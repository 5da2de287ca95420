// Messages that threads other than the main thread post to it.
//
// Worker threads never talk to the user themselves: they post what is to
// be shown (a closure) here, and the main thread runs the posted closures
// when it reaches a point where it may show something (the drawing routines
// at the end of their pass; the application's idle processing). Safe to
// post from any thread.
#pragma once

#include <functional>

namespace quandor::hooks {

// Queues `message` for the main thread.
void post_to_main_thread(std::function<void()> message);
// Runs the queued messages in the order they were posted; returns how many
// ran. Call on the main thread only.
int run_posted_messages();
// Messages waiting.
int posted_message_count();

}  // namespace quandor::hooks
