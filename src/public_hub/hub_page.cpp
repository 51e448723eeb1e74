#include "public_hub/hub_page.h"

#include <QStringList>

#include "public_hub/hub_detail.h"

namespace vm::hub_db {

QString _display_name(const Record& row) {
  const QString name = row.value(QStringLiteral("company_name"));
  return name.isEmpty() ? QStringLiteral("（无名）") : name;
}

HubPage load_page(const ListQuery& q) {
  HubPage page;
  page.list = list_companies(q);
  QStringList names;
  names.reserve(qsizetype(page.list.rows.size()));
  for (const Record& r : page.list.rows) names.append(_display_name(r));
  const QHash<QString, Record> full = get_companies(names);
  page.ok.reserve(page.list.rows.size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    const auto it = full.constFind(names[i]);
    page.ok.push_back(verify(it != full.constEnd() ? *it : page.list.rows[size_t(i)]).ok);
  }
  page.ready = db_ready();
  return page;
}

}  // namespace vm::hub_db
