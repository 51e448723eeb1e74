#include "cards/company_name_rules.h"

#include <QRegularExpression>
#include <array>

#include "core/text.h"

namespace vm {
namespace {

const std::array<const char*, 14> CITY_PREFIXES = {
    "东莞市", "深圳市", "广州市", "佛山市", "中山市", "珠海市", "惠州市",
    "上海市", "北京市", "杭州市", "苏州市", "南京市", "天津市", "重庆市",
};

// Longer forms stand before the shorter forms they end with.
const std::array<const char*, 15> NAME_SUFFIXES = {
    "科技股份有限公司", "科技有限责任公司", "科技有限公司",     "机械五金制品有限公司", "五金制品有限公司",
    "数控刀具有限公司", "精密工具有限公司", "机械设备有限公司", "精密机械有限公司",     "数控设备有限公司",
    "智能装备有限公司", "股份有限公司",     "有限公司",         "有限责任公司",         "集团",
};

constexpr qsizetype ANCHOR_WINDOW = 200;  // code points on either side of a candidate

// The UTF-16 index `n` code points before / after `i`, held inside the text.
qsizetype back_cp(const QString& s, qsizetype i, qsizetype n) {
  while (n-- > 0 && i > 0) {
    --i;
    if (i > 0 && s[i].isLowSurrogate() && s[i - 1].isHighSurrogate()) --i;
  }
  return i;
}
qsizetype forward_cp(const QString& s, qsizetype i, qsizetype n) {
  const qsizetype size = s.size();
  while (n-- > 0 && i < size) {
    if (s[i].isHighSurrogate() && i + 1 < size && s[i + 1].isLowSurrogate()) ++i;
    ++i;
  }
  return i;
}

}  // namespace

QString _core_name(const QString& s) {
  QString t = py_strip(s);
  if (t.isEmpty()) return t;
  for (const char* p : CITY_PREFIXES) {
    const QString prefix = QString::fromUtf8(p);
    if (t.startsWith(prefix)) {
      t = t.mid(prefix.size());
      break;
    }
  }
  for (const char* x : NAME_SUFFIXES) {
    const QString suffix = QString::fromUtf8(x);
    if (t.endsWith(suffix)) {
      t.chop(suffix.size());
      break;
    }
  }
  return py_strip(t);
}

QStringList _confirm_find_cands(const QString& core, const QString& combined) {
  // Built per call: the core is part of the pattern.
  const QRegularExpression re = uregex(QRegularExpression::escape(core) +
                                       QStringLiteral("[\\x{4e00}-\\x{9fa5}A-Za-z0-9（）()]{0,12}?(?:股份有限公司|有限公司)"));
  QStringList out;
  auto it = re.globalMatch(combined);
  while (it.hasNext()) {
    const QString cand = it.next().captured(0);
    if (!out.contains(cand)) out.append(cand);
  }
  return out;
}

int _confirm_anchor_score(const QString& cand, const QString& core, const QString& combined, const QString& name) {
  QStringView window;
  const qsizetype at = cand.isEmpty() ? -1 : combined.indexOf(cand);
  if (at >= 0) {
    const qsizetype from = back_cp(combined, at, ANCHOR_WINDOW);
    const qsizetype to = forward_cp(combined, at, ANCHOR_WINDOW);
    window = QStringView(combined).mid(from, to - from);
  }
  int score = 0;
  if (!name.isEmpty() && window.contains(name)) score += 3;
  QString rest = cand;
  if (!core.isEmpty()) rest.remove(core);
  rest.remove(QStringLiteral("股份有限公司"));
  rest.remove(QStringLiteral("有限公司"));
  if (!rest.isEmpty() && window.contains(rest)) score += 1;
  return score;
}

}  // namespace vm
