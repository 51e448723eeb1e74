#pragma once
// The pages of the material window's detail view: one material's fact blocks grouped by
// dimension with their quotes, the first-use guide of an empty library, and the page of a
// material that waits for its decomposition. Text from the material is escaped; colours
// come from the current theme. Headless.
#include <QString>
#include <QStringList>

#include "core/config_store.h"

namespace vm {

// 买家, 政策, 市场, 同行, 现场, 展位, 其他: the order of the groups; other dimensions are not shown.
const QStringList& AMMO_DIMENSION_ORDER();

struct SourcePage {
  QString html;
  qsizetype listed = 0;  // ids in the material's block list, found or not
};

// `source`: the material's record; `exhibition`: the exhibition record whose blocks it
// lists (any shape; wrong parts read as empty).
SourcePage source_page(const ojson& source, const ojson& exhibition);

QString empty_guide_html();
// "⏳ 正在拆解，稍候查看".
QString waiting_page_html();

}  // namespace vm
