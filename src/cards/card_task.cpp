/*
 * Derives a task's content key and decides whether screenshots go to a known customer. Neither
 * function keeps state: the key depends on file contents and text, the decision on its arguments
 * alone.
 */
#include "cards/card_task.h"

#include <QCryptographicHash>
#include <algorithm>

#include "core/text.h"

namespace vm {

QString build_task_key(const QStringList& images, const QString& text) {
  std::vector<std::pair<std::u32string, QString>> paths;
  for (const QString& p : images) {
    if (p.isEmpty()) continue;
    // Comparing QStrings goes by UTF-16 units, which puts characters above U+FFFF before those
    // from U+E000 on; UTF-32 gives true code point order.
    const QList<uint> ucs = p.toUcs4();
    paths.emplace_back(std::u32string(ucs.begin(), ucs.end()), p);
  }
  std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QCryptographicHash key(QCryptographicHash::Sha1);
  for (const auto& [order, path] : paths) {
    if (const auto bytes = read_whole_file(path)) {
      key.addData(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha1));
    } else {
      // "C:\a\b.png" gives "b.png". Without a separator both searches return -1 and the whole path
      // is used.
      const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
      key.addData(path.mid(cut + 1).toUtf8());
    }
  }
  key.addData(py_strip(text).toUtf8());
  return QString::fromLatin1(key.result().toHex());
}

std::pair<bool, QString> should_route_to_append(long long customer_id, const Recognized& recognized,
                                                long long append_cid, bool created_this_run) {
  // The first test that applies gives the reason, so their order matters.
  if (customer_id == 0) return {false, QStringLiteral("无客户")};
  if (recognized.empty()) return {false, QStringLiteral("无图")};
  if (append_cid != 0) return {false, QStringLiteral("本轮已追加过")};
  for (const auto& [path, res] : recognized) {
    if (!res.is_object()) continue;
    const auto it = res.find("is_long_image");
    // One long image is enough to keep the whole task from being appended.
    if (it != res.end() && json_truthy(*it)) return {false, QStringLiteral("长图走建档")};
  }
  if (created_this_run) return {false, QStringLiteral("本轮刚建档")};
  return {true, QStringLiteral("老客传图")};
}

}  // namespace vm
