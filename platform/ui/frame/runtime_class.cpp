/*
 * Maps class names to factories in one process-wide table, which registration fills and
 * create_object searches to build an object by name.
 */
#include "platform/ui/frame/runtime_class.h"

#include <map>

namespace quandor::ui {

namespace {
// Filled during static initialisation of other translation units, so it
// is made on first use.
std::map<std::string, ObjectFactory>& classes() {
  static std::map<std::string, ObjectFactory> c;
  return c;
}
}  // namespace

bool register_class(const std::string& name, ObjectFactory factory) {
  auto [it, inserted] = classes().insert_or_assign(name, std::move(factory));
  (void)it;
  return inserted;
}

bool is_class_registered(const std::string& name) { return classes().count(name) != 0; }

std::vector<std::string> registered_class_names() {
  std::vector<std::string> names;
  // The map's order makes the names come out sorted, not in order of registration.
  for (const auto& [name, factory] : classes()) names.push_back(name);
  return names;
}

std::unique_ptr<Object> create_object(const std::string& name) {
  auto it = classes().find(name);
  // A name can be registered with an empty factory; calling that would throw.
  if (it == classes().end() || !it->second) return nullptr;
  std::unique_ptr<Object> o = it->second();
  // Set after construction, so the object's constructor still sees an empty name.
  if (o) o->runtime_class_name_ = name;
  return o;
}

}  // namespace quandor::ui
