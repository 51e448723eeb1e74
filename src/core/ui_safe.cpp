/*
 * Names a callable's type when `ui_safe` wraps it without a name, and logs a call that threw.
 */
#include "core/ui_safe.h"

#include <cxxabi.h>

#include <cstdlib>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {

void _ui_safe_report(const QString& name, const std::runtime_error& e) {
  log_line(QStringLiteral("[UI回调] 控件已销毁，跳过 ") + name + QStringLiteral(": ") + error_text(e));
}

QString _ui_safe_describe(const std::type_info& type) {
  int status = 0;
  // The text is malloc'ed, hence `std::free` below, which also accepts the null of a failed call.
  char* d = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const QString out = QString::fromLatin1(status == 0 && d ? d : type.name());
  std::free(d);
  return out;
}

}  // namespace vm
