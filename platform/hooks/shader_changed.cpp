/*
 * Keeps observers in registration order and notifies them from a snapshot of the list.
 */
#include "platform/hooks/shader_changed.h"

#include <utility>
#include <vector>

namespace quandor::hooks {

namespace {

struct Entry {
  int token;
  ShaderChangedObserver observer;
};

std::vector<Entry>& observers() {
  static std::vector<Entry> list;
  return list;
}

// Counts up without reusing numbers, so an old token cannot remove a later observer.
int g_nextToken = 1;

}  // namespace

int add_shader_changed_observer(ShaderChangedObserver observer) {
  const int token = g_nextToken++;
  observers().push_back({token, std::move(observer)});
  return token;
}

// An unknown token changes nothing.
void remove_shader_changed_observer(int token) {
  auto& list = observers();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->token == token) {
      list.erase(it);
      return;
    }
}

int notify_shader_changed(const Shader* old_shader, const Shader* new_shader) {
  // A copy: observers may register or leave while they are told.
  const std::vector<Entry> list = observers();
  // An observer removed during this loop is still called; one added waits for the next
  // notification.
  for (const auto& e : list)
    if (e.observer) e.observer(old_shader, new_shader);
  return static_cast<int>(list.size());
}

}  // namespace quandor::hooks
