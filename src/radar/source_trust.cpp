#include "radar/source_trust.h"

namespace vm {

const QList<QPair<QString, QStringList>>& TRUSTED_DOMAINS() {
  static const QList<QPair<QString, QStringList>> table = {
      // China's government suffix, customs, commerce ministry and trade council; Vietnam's
      // government portal and trade ministry; Indonesia's investment board; Saudi Arabia's
      // investment ministry.
      {QStringLiteral("gov"),
       {QStringLiteral("gov.cn"), QStringLiteral("customs.gov.cn"), QStringLiteral("mofcom.gov.cn"),
        QStringLiteral("ccpit.org"), QStringLiteral("chinhphu.vn"), QStringLiteral("moit.gov.vn"),
        QStringLiteral("bkpm.go.id"), QStringLiteral("misa.gov.sa")}},
      // Six Chinese news sites and portals, an international agency, Vietnam's news agency.
      {QStringLiteral("media"),
       {QStringLiteral("xinhuanet.com"), QStringLiteral("people.com.cn"), QStringLiteral("chinanews.com.cn"),
        QStringLiteral("cctv.com"), QStringLiteral("sina.com.cn"), QStringLiteral("163.com"),
        QStringLiteral("reuters.com"), QStringLiteral("vnanet.vn")}},
      // Machine-tool and chain-store associations, a food-industry portal, two show listings.
      {QStringLiteral("industry"),
       {QStringLiteral("cmtba.org.cn"), QStringLiteral("ccfa.org.cn"), QStringLiteral("foodmate.net"),
        QStringLiteral("eventseye.com"), QStringLiteral("10times.com")}},
  };
  return table;
}

QString _source_host(const QString& url) {
  const qsizetype scheme = url.indexOf(QStringLiteral("://"));
  if (scheme <= 0) return QString();
  QStringView rest = QStringView(url).mid(scheme + 3);
  qsizetype end = 0;
  while (end < rest.size() && rest[end] != QLatin1Char('/') && rest[end] != QLatin1Char('?') &&
         rest[end] != QLatin1Char('#')) {
    ++end;
  }
  QStringView authority = rest.left(end);
  if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) authority = authority.mid(at + 1);
  if (const qsizetype colon = authority.indexOf(QLatin1Char(':')); colon >= 0) authority = authority.left(colon);
  QString host = authority.toString().toLower();
  while (host.endsWith(QLatin1Char('.'))) host.chop(1);
  return host;
}

bool _check_intel_privileges(const QString& source_url, IntelItem& item) {
  if (source_url.isEmpty()) return false;
  // The host decides, never the path or query: "http://spam.example/?u=gov.cn" earns nothing.
  const QString host = _source_host(source_url);
  if (host.isEmpty()) return false;
  for (const auto& [group, domains] : TRUSTED_DOMAINS()) {
    for (const QString& d : domains) {
      if (host == d || (host.endsWith(d) && host.at(host.size() - d.size() - 1) == QLatin1Char('.'))) {
        item.score += 15;
        return true;
      }
    }
  }
  return false;
}

}  // namespace vm
