/*
 * Brings uncaught errors together in global_exception_handler, whichever way they arrive:
 * deliver_guarded for event handlers, on_terminate for the terminate handler, or
 * handle_current_exception from a catch block. There the report splits: a fully masked, shortened
 * copy goes to the log file and the error box, and a copy with only the keys masked goes to
 * standard error. The log and the box are guarded separately, so a failure in one does not cost
 * the outputs after it.
 */
#include "app/crash_handler.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <mutex>
#include <typeinfo>

#include "core/error_text.h"
#include "platform/system_box.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {
namespace {

// Built on first use. An empty function means that the system box is used.
CrashBox& crash_box() {
  static CrashBox b;
  return b;
}

// Gives the name back unchanged when it cannot be demangled: "St13runtime_error" becomes
// "std::runtime_error", plain text stays. The buffer comes from malloc, hence free(), which
// accepts null too.
QString demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  QString s = status == 0 && out ? QString::fromUtf8(out) : QString::fromUtf8(name);
  std::free(out);
  return s;
}

void write_stderr(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The relative name puts the file in the current working folder. A file that cannot be opened is
// passed over silently, so the box and standard error still follow.
void append_crash_log(const QString& masked) {
  QFile f(QStringLiteral("crash_log.txt"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QString entry = QStringLiteral("\n[") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                        QStringLiteral("] 发生致命错误:\n") + masked + QStringLiteral("\n");
  f.write(entry.toUtf8());
}

bool in_gui_thread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

[[noreturn]] void on_terminate() {
  static std::once_flag once;
  // When several threads terminate at once, one reports and the others wait here until it has
  // finished, so the process does not end in the middle of the report.
  std::call_once(once, [] {
    const QString stack = current_stack_text(2);
    QString kind = QStringLiteral("std::terminate"), what = QStringLiteral("terminate called");
    // terminate can also be called with no exception, for example when a joinable std::thread is
    // destroyed; the default texts then stand.
    if (std::exception_ptr p = std::current_exception()) {
      try {
        std::rethrow_exception(p);
      } catch (const std::exception& e) {
        kind = demangle(typeid(e).name());
        what = error_text(e);
      } catch (...) {
        kind = QStringLiteral("unknown exception");
        what.clear();
      }
    }
    global_exception_handler(kind, what, stack);
  });
  log_flush_for_crash();
  std::fflush(stdout);
  // _Exit runs no destructors and no atexit handlers, which must not run while other threads may
  // still use the same objects. It need not flush streams either, hence the explicit flushes
  // before it.
  std::_Exit(1);
}

}  // namespace

// The word Bearer is kept and its token replaced, so "Bearer abc123" becomes "Bearer ***". An sk-
// key needs six or more characters after the dash: "sk-ab12cd" is masked, "sk-abc" is not.
QString mask_api_keys(const QString& text) {
  static const auto opt = QRegularExpression::UseUnicodePropertiesOption;
  static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"']+"), opt);
  static const QRegularExpression sk_key(QStringLiteral("sk-[A-Za-z0-9_\\-]{6,}"), opt);
  QString t = text;
  try {
    t.replace(bearer, QStringLiteral("\\1***"));
    t.replace(sk_key, QStringLiteral("sk-***"));
  } catch (...) {
  }
  return t;
}

QString _sanitize_crash_text(const QString& _t) {
  static const auto opt = QRegularExpression::UseUnicodePropertiesOption;
  static const QRegularExpression mobile(QStringLiteral("1[3-9]\\d{9}"), opt);
  static const QRegularExpression id_no(QStringLiteral("(?<!\\d)\\d{17}[\\dXx](?!\\d)"), opt);
  // Takes 2 to 20 Chinese characters before a company suffix, so "某某有限公司" becomes "【公司】". Chinese
  // text directly in front of the name, with no space or punctuation between, is taken along.
  static const QRegularExpression company(
      QStringLiteral("[\\x{4e00}-\\x{9fa5}]{2,20}(?:股份有限公司|有限责任公司|有限公司|集团)"), opt);
  QString t = mask_api_keys(_t);
  try {
    t.replace(mobile, QStringLiteral("***"));
    t.replace(id_no, QStringLiteral("***"));
    t.replace(company, QStringLiteral("【公司】"));
    // Cutting comes after masking; the other way round, the cut could leave part of a number that
    // no pattern recognises.
    if (cp_len(t) > 4000) t = cp_left(t, 4000) + QStringLiteral("\n...(已截断)");
  } catch (...) {
  }
  return t;
}

QString crash_box_text(const QString& masked_report) {
  // The end is shown because crash_report puts the error's kind and message last.
  const QString tail = cp_len(masked_report) > 300 ? cp_right(masked_report, 300) : masked_report;
  return QStringLiteral("澜帆崩溃了！\n\n报错详情（已存入 crash_log.txt）：\n") + tail;
}

QString current_stack_text(int skip) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  QStringList lines;
  for (int i = skip; i < n; ++i) {
    QString line = symbols ? QString::fromUtf8(symbols[i]) : QStringLiteral("??");
    // "module(mangled+0x1f) [0x...]": show the function by its C++ name.
    const qsizetype open = line.indexOf(QLatin1Char('(')), plus = line.indexOf(QLatin1Char('+'), open);
    // "app(_ZN2vm3fooEv+0x1f)" becomes "app(vm::foo()+0x1f)". In "app(+0x1f)" the plus follows the
    // bracket directly, so there is no name to replace and the line stays.
    if (open >= 0 && plus > open + 1) {
      const QByteArray mangled = line.mid(open + 1, plus - open - 1).toUtf8();
      line = line.left(open + 1) + demangle(mangled.constData()) + line.mid(plus);
    }
    lines << QStringLiteral("  at ") + line;
  }
  // backtrace_symbols returns a single block; the strings inside it must not be freed one by one.
  std::free(symbols);
  return lines.join(QLatin1Char('\n'));
}

QString crash_report(const QString& exc_type, const QString& exc_value, const QString& trace) {
  QString r = QStringLiteral("Traceback (most recent call first):\n");
  if (!trace.isEmpty()) r += trace + QLatin1Char('\n');
  r += exc_type + QStringLiteral(": ") + exc_value;
  return r;
}

void global_exception_handler(const QString& exc_type, const QString& exc_value, const QString& trace,
                              bool keyboard_interrupt) {
  // The lines logged before the error come before its report.
  log_flush_for_crash();
  const QString report = crash_report(exc_type, exc_value, trace);
  const QString masked = _sanitize_crash_text(report);
  try {
    append_crash_log(masked);
  } catch (...) {
  }
  try {
    // An interrupt is logged but shows no box, and the return keeps the report from being written
    // to standard error twice.
    if (keyboard_interrupt) {
      write_stderr(mask_api_keys(report));
      return;
    }
    const QString title = QStringLiteral("致命错误");
    const QString text = crash_box_text(masked);
    if (crash_box()) {
      crash_box()(title, text);
    } else if (!QCoreApplication::instance() || in_gui_thread()) {
      show_system_box(title, text, BoxIcon::Error);
    }
  } catch (...) {
  }
  // The full report for the developer; API keys are never printed whole.
  write_stderr(mask_api_keys(report));
}

void handle_current_exception() {
  try {
    // The bare throw needs an exception in handling; called outside a catch block it would end in
    // std::terminate. The trace stays empty because the stack of the throw is already unwound
    // here.
    throw;
  } catch (const std::exception& e) {
    global_exception_handler(demangle(typeid(e).name()), error_text(e), QString());
  } catch (...) {
    global_exception_handler(QStringLiteral("unknown exception"), QString(), QString());
  }
}

void install_crash_handler() { std::set_terminate(on_terminate); }

void _qt_msg_filter(QtMsgType /*mode*/, const QMessageLogContext& /*ctx*/, const QString& msg) {
  if (msg.contains(QLatin1String("setPointSize"))) return;
  // Written at once, after the program's lines before it: a fatal message aborts right
  // after this, and the reason must be on its way first.
  log_write_through(msg);
}

void set_crash_box(CrashBox box) { crash_box() = std::move(box); }

// QApplication keeps the reference to argc, so the caller's variable must outlive this object.
VmApplication::VmApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool deliver_guarded(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (...) {
    handle_current_exception();
    return false;
  }
}

// Qt's event loop is not made for exceptions passing through it, so they are stopped at each
// delivery, nested ones included.
bool VmApplication::notify(QObject* receiver, QEvent* event) {
  return deliver_guarded([&] { return QApplication::notify(receiver, event); });
}

}  // namespace vm
