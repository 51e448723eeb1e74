#pragma once
// Sample directory files for the tests, written through the database wrapper: a table
// master_companies with the columns asked for, and the layer pointed at the file.
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

#include "core/timings.h"
#include "db/db.h"
#include "public_hub/hub_db.h"
#include "support/work_folder.h"

namespace vm::test {

// The columns of the older layout: the core text columns alone.
inline QStringList hub_old_layout() { return hub_db::_TXT_COLS; }
inline QStringList hub_full_layout() { return hub_db::_TXT_COLS + hub_db::_DISPLAY_COLS; }

// One row by column name; columns not named are NULL.
using HubRow = std::vector<std::pair<QString, QVariant>>;

inline void write_hub_db(const QString& path, const QStringList& cols, const std::vector<HubRow>& rows) {
  QFile::remove(path);
  auto conn = DbConnection::open(path);
  QStringList defs;
  for (const QString& c : cols) defs.append(c + QStringLiteral(" TEXT"));
  conn->execute(QStringLiteral("CREATE TABLE master_companies (%1)").arg(defs.join(QStringLiteral(", "))));
  if (cols.contains(QStringLiteral("company_name"))) {
    conn->execute(QStringLiteral("CREATE INDEX idx_master_companies_name ON master_companies(company_name)"));
  }
  QStringList marks(cols.size(), QStringLiteral("?"));
  const QString sql = QStringLiteral("INSERT INTO master_companies (%1) VALUES (%2)")
                          .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
  for (const HubRow& r : rows) {
    DbParams params;
    for (const QString& c : cols) {
      QVariant v;
      for (const auto& [k, val] : r) {
        if (k == c) v = val;
      }
      params.append(v);
    }
    conn->execute(sql, params);
  }
  conn->commit();
  conn->close();
}

// Thirty companies covering every filter branch: five distinct ones and 25 alike.
inline std::vector<HubRow> hub_sample() {
  const auto S = [](const char* t) { return QVariant(QString::fromUtf8(t)); };
  const QVariant null;
  const auto row = [](QVariant name, QVariant ind, QVariant ident, QVariant prov, QVariant city, QVariant exp,
                      QVariant shows, QVariant dm, QVariant fam, QVariant kw) {
    return HubRow{{QStringLiteral("company_name"), name},     {QStringLiteral("industry_category"), ind},
                  {QStringLiteral("identity_type"), ident},   {QStringLiteral("province"), prov},
                  {QStringLiteral("city"), city},             {QStringLiteral("export_ready"), exp},
                  {QStringLiteral("past_exhibitions"), shows}, {QStringLiteral("decision_makers"), dm},
                  {QStringLiteral("product_families"), fam},  {QStringLiteral("core_black_words"), kw},
                  {QStringLiteral("updated_at"), QStringLiteral("2026-03-01 10:00")}};
  };
  std::vector<HubRow> rows = {
      row(S("阿尔法泵业有限公司"), S("通用设备制造业（C34）；细分泵"), S("生产厂家"), S("浙江省"), S("温州"), S("是"),
          S("[海外]汉诺威工博会"), S("张三 | 李四"), S("泵阀 | 流体"), S("离心泵、屏蔽泵")),
      row(S("贝塔贸易有限公司"), S("批发和零售业；批发业"), S("贸易公司"), S("浙江"), S("温州市"), S("否"),
          S("【国内】上海展"), S("   "), S("泵阀"), S("阀门")),
      row(S("伽马代理"), S(""), S("区域代理商"), S("江苏省"), S("苏州"), S("待确认"), S(""), null, S(""),
          S("100%纯铜")),
      row(S("德尔塔科技"), null, null, null, null, null, S("[海外]法兰克福 | [国内]深圳"), S("王五"), S("泵阀流体"),
          S("a_b")),
      row(null, null, S("其他"), null, null, null, null, null, null, S("离心泵配件")),
  };
  for (int i = 0; i < 25; ++i) {
    rows.push_back(row(QString::fromUtf8("填充企业%1").arg(i, 2, 10, QLatin1Char('0')), S("专用设备制造业"), S("其他"),
                       S("广东"), S("广州"), i % 2 == 0 ? S("是") : S("否"), S("[国内]广交会"), S(""), S("机械"),
                       null));
  }
  return rows;
}

inline QByteArray file_hash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A working folder with the layer pointed at <work>/public_data_hub/master_data.db.
class HubTest : public WorkFolderTest {
 protected:
  HubTest() {
    wf.write(QStringLiteral("public_data_hub/.keep"), {});
    path = wf.work() + QStringLiteral("/public_data_hub/master_data.db");
    hub_db::set_db_path(path);
    Timings t = timings();
    saved_ = t;
    t.hub_busy_timeout = std::chrono::milliseconds(50);
    set_timings(t);
  }
  ~HubTest() override { set_timings(saved_); }
  void make(const QStringList& cols, const std::vector<HubRow>& rows) { write_hub_db(path, cols, rows); }

  QString path;

 private:
  Timings saved_;
};

}  // namespace vm::test
