// The run-time class registry: classes register under their name at static
// initialisation, so that a document template (or a thread start) can
// create them by name.
//
//   class CQuvaDoc : public quandor::ui::Document { ... };
//   QUANDOR_REGISTER_CLASS(CQuvaDoc);
//   auto doc = quandor::ui::create_object_as<quandor::ui::Document>("CQuvaDoc");
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quandor::ui {

// The root of the classes that can be created by name.
class Object {
 public:
  virtual ~Object() = default;
  // The name the object's class was created under (empty when it was made
  // directly).
  const std::string& runtime_class_name() const { return runtime_class_name_; }

 private:
  friend std::unique_ptr<Object> create_object(const std::string& name);
  std::string runtime_class_name_;
};

using ObjectFactory = std::function<std::unique_ptr<Object>()>;

// Registers `factory` under `name`; a second registration of the same name
// replaces the first (returns false then). Returns true for a new name.
bool register_class(const std::string& name, ObjectFactory factory);
bool is_class_registered(const std::string& name);
std::vector<std::string> registered_class_names();

// A new object of the class registered as `name`, or null for an unknown
// name.
std::unique_ptr<Object> create_object(const std::string& name);

// The same, as T: null when the name is unknown or the class is not a T.
template <class T>
std::unique_ptr<T> create_object_as(const std::string& name) {
  std::unique_ptr<Object> o = create_object(name);
  if (T* t = dynamic_cast<T*>(o.get())) {
    o.release();
    return std::unique_ptr<T>(t);
  }
  return nullptr;
}

namespace detail {
template <class T>
bool register_default(const char* name) {
  return register_class(name, [] { return std::unique_ptr<Object>(new T()); });
}
}  // namespace detail

}  // namespace quandor::ui

#define QUANDOR_REGISTER_CLASS(cls)                                                  \
  [[maybe_unused]] static const bool quandor_registered_##cls =                      \
      ::quandor::ui::detail::register_default<cls>(#cls)
