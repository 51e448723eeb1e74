#include "core/records_rules.h"

#include <QRegularExpression>

#include "core/db.h"
#include "core/edition.h"
#include "core/text.h"

namespace vm::records_rules {

namespace {

const QStringList TEMP_ORDER = {QStringLiteral("冰"), QStringLiteral("凉"), QStringLiteral("温"),
                                QStringLiteral("热"), QStringLiteral("熟")};

QString strip_marks(const QString& s) {
  static const QRegularExpression marks = uregex(QStringLiteral("[\\s（）()·\\-]"));
  QString out = s;
  out.remove(marks);
  return out;
}

}  // namespace

QString payload_text(const ojson& p, const char* key) {
  if (!p.is_object()) return {};
  auto it = p.find(key);
  if (it == p.end() || !json_truthy(*it)) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number_integer()) return QString::number(it->get<long long>());
  if (it->is_number_float()) return QString::number(it->get<double>());
  if (it->is_boolean()) return QStringLiteral("True");
  return QString::fromStdString(it->dump());
}

QString company_dedupe_key(const QString& company, const QString& full_name, const QString& phone) {
  QString fn = strip_marks(full_name);
  fn.remove(QStringLiteral("省"));
  fn.remove(QStringLiteral("市"));
  if (!fn.isEmpty()) return QStringLiteral("fn:") + fn;

  QString co = strip_marks(company);
  for (const char16_t* w : {u"股份有限公司", u"有限责任公司", u"有限公司", u"集团", u"公司", u"厂"})
    co.remove(QString::fromUtf16(w));
  if (!co.isEmpty()) return QStringLiteral("co:") + cp_left(co, 20);

  QString digits;
  for (QChar ch : phone)
    if (ch.isDigit()) digits += ch;
  if (digits.size() >= 7) return QStringLiteral("ph:") + digits.right(11);
  return {};
}

QString decide_customer_status(bool has_chat, const QString& old_status) {
  const QString old = py_strip(old_status);
  if (old == QStringLiteral("合作客户") || old == QStringLiteral("已关闭") || old == QStringLiteral("休眠")) return old;
  if (has_chat || old == QStringLiteral("跟进中")) return QStringLiteral("跟进中");
  return QStringLiteral("待破冰");
}

QString temperature_floor(const QString& status, const QStringList& coop_exhibitions,
                          const QString& current_exhibition) {
  const QString st = py_strip(status);
  const QString cur = py_strip(current_exhibition);
  QStringList coop;
  for (const QString& e : coop_exhibitions) {
    const QString t = py_strip(e);
    if (!t.isEmpty()) coop << t;
  }
  if (!coop.isEmpty()) return !cur.isEmpty() && coop.contains(cur) ? QStringLiteral("热") : QStringLiteral("温");
  return st == QStringLiteral("合作客户") ? QStringLiteral("温") : QString();
}

QString apply_temperature_floor(const QString& cur_temp, const QString& floor_temp) {
  const QString cur = py_strip(cur_temp.isEmpty() ? QStringLiteral("冰") : cur_temp);
  const QString fl = py_strip(floor_temp);
  const qsizetype ci = TEMP_ORDER.indexOf(cur), fi = TEMP_ORDER.indexOf(fl);
  if (ci < 0 || fi < 0) return cur;
  return fi > ci ? fl : cur;
}

int grade_to_priority(const QString& grade) {
  const QString g = py_strip(grade).toUpper();
  if (g.startsWith(u'A')) return 1;
  if (g.startsWith(u'B')) return 2;
  return 3;
}

QString compute_situation(const QString& status, const QString&, int silent_days, bool has_chat, int,
                          const QString& phase) {
  const QString st = py_strip(status);
  if (st == QStringLiteral("合作客户")) return QStringLiteral("partner");
  if (st == QStringLiteral("已关闭") || st == QStringLiteral("休眠")) return QStringLiteral("dormant");
  if (st == QStringLiteral("需激活")) return QStringLiteral("activate");
  if (st == QStringLiteral("跟进中") || has_chat)
    return silent_days != 0 && silent_days > 14 ? QStringLiteral("activate") : QStringLiteral("following");
  if (phase == QStringLiteral("post") && silent_days != 0 && silent_days > 60) return QStringLiteral("dormant");
  return QStringLiteral("ice");
}

bool is_noise_value(const QString& v) {
  static const QStringList exact = {QStringLiteral("无"), QStringLiteral("-"), QStringLiteral("待定"),
                                    QStringLiteral("无数据"), QStringLiteral("—")};
  static const QStringList sub = {QStringLiteral("不作数"), QStringLiteral("未获取"), QStringLiteral("未查到"),
                                  QStringLiteral("未确认"), QStringLiteral("待核实"), QStringLiteral("待补充"),
                                  QStringLiteral("暂无"),   QStringLiteral("不详"),   QStringLiteral("不确定"),
                                  QStringLiteral("未披露"), QStringLiteral("未知")};
  const QString s = py_strip(v);
  if (s.isEmpty() || exact.contains(s)) return true;
  for (const QString& w : sub)
    if (s.contains(w)) return true;
  return false;
}

QString normalize_company_for_key(const QString& company) {
  if (company.isEmpty()) return {};
  QString s = py_strip(company);
  for (const char16_t* suf : {u"股份有限公司", u"有限责任公司", u"有限公司", u"集团"}) {
    const QString w = QString::fromUtf16(suf);
    if (s.endsWith(w)) {
      s.chop(w.size());
      break;
    }
  }
  for (const char16_t* pre : {u"东莞市", u"深圳市", u"广州市", u"佛山市", u"中山市", u"珠海市", u"惠州市",
                              u"上海市", u"北京市", u"杭州市", u"苏州市", u"南京市", u"天津市", u"重庆市"}) {
    const QString w = QString::fromUtf16(pre);
    if (s.startsWith(w)) {
      s.remove(0, w.size());
      break;
    }
  }
  return py_strip(s);
}

qint64 current_organizer_id(DbConnection& conn) {
  try {
    const QString code = current_tenant_id();
    DbCursor cur = conn.cursor();
    for (int round = 0; round < 2; ++round) {
      cur.execute(QStringLiteral("SELECT id FROM organizers WHERE code = ?"), {code});
      if (auto row = cur.fetchone()) return (*row)[0].toLongLong();
      if (round == 0) cur.execute(QStringLiteral("INSERT OR IGNORE INTO organizers (code, name) VALUES (?, '')"), {code});
    }
  } catch (const std::exception&) {
  }
  return 0;
}

UpsertPayload _upsert_parse_payload(const ojson& payload) {
  UpsertPayload r;
  if (payload.is_null()) return r;
  if (!payload.is_object()) throw std::invalid_argument("card payload is not a map");
  r.p = payload;
  r.name = py_strip(payload_text(payload, "name"));
  r.company = py_strip(payload_text(payload, "company"));
  r.full_name = py_strip(payload_text(payload, "full_name"));
  r.phone = py_strip(payload_text(payload, "phone"));
  auto hc = payload.find("has_chat");
  if (hc != payload.end() && json_truthy(*hc))
    r.has_chat = true;
  else
    r.has_chat = !py_strip(payload_text(payload, "chat")).isEmpty();
  return r;
}

}  // namespace vm::records_rules
