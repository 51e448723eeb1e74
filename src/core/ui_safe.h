#pragma once
// The guard for timer and deferred callbacks into widgets. A callback reaches its
// widgets through `alive(QPointer)`, which throws WidgetDestroyed once the widget is
// gone instead of touching it; `ui_safe` turns any error of the runtime-error kind into
// one log line and an empty result. Other errors pass through to the wrapper's caller.
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vm {

class WidgetDestroyed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void _ui_safe_report(const QString& name, const std::runtime_error& e);
QString _ui_safe_describe(const std::type_info& type);

// The object behind a guarded reference, or WidgetDestroyed when it was destroyed.
template <class T>
T* alive(const QPointer<T>& p) {
  if (!p) {
    throw WidgetDestroyed(std::string("wrapped C/C++ object of type ") + T::staticMetaObject.className() +
                          " has been deleted");
  }
  return p.data();
}

// Wraps `fn`; the wrapper passes its arguments on unchanged and returns fn's result
// (as std::optional, empty after a skipped call; nothing for a void callback). `name`
// is what the log line shows; without one, the callable's type is shown.
template <class F>
auto ui_safe(F fn, QString name = {}) {
  if (name.isEmpty()) name = _ui_safe_describe(typeid(F));
  // Constrained, so that Qt's connect finds how many signal arguments the callback takes.
  return [fn = std::move(fn), name](auto&&... args) mutable
    requires std::is_invocable_v<F&, decltype(args)...>
  {
    using R = std::invoke_result_t<F&, decltype(args)...>;
    if constexpr (std::is_void_v<R>) {
      try {
        std::invoke(fn, std::forward<decltype(args)>(args)...);
      } catch (const std::runtime_error& e) {
        _ui_safe_report(name, e);
      }
    } else {
      try {
        return std::optional<R>(std::invoke(fn, std::forward<decltype(args)>(args)...));
      } catch (const std::runtime_error& e) {
        _ui_safe_report(name, e);
        return std::optional<R>();
      }
    }
  };
}

}  // namespace vm
