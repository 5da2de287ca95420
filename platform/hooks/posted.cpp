#include "platform/hooks/posted.h"

#include <deque>
#include <mutex>
#include <utility>

namespace quandor::hooks {

namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> messages;
};

Queue& queue() {
  static Queue* q = new Queue;  // outlives threads that post at exit
  return *q;
}

}  // namespace

void post_to_main_thread(std::function<void()> message) {
  if (!message) return;
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.messages.push_back(std::move(message));
}

int run_posted_messages() {
  Queue& q = queue();
  std::deque<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    taken.swap(q.messages);
  }
  // Run outside the lock: a message may post another.
  for (auto& m : taken) m();
  return static_cast<int>(taken.size());
}

int posted_message_count() {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return static_cast<int>(q.messages.size());
}

}  // namespace quandor::hooks
