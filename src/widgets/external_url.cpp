/*
 * Sends links to one replaceable handler, or to the desktop when none is set; `open_web_url`
 * checks the address before passing it on.
 */
#include "widgets/external_url.h"

#include <QDesktopServices>

namespace vm {
namespace {

ExternalUrlOpener& opener() {
  static ExternalUrlOpener o;
  return o;
}

}  // namespace

void set_external_url_opener(ExternalUrlOpener o) { opener() = std::move(o); }

void open_external_url(const QUrl& url) {
  if (opener()) {
    opener()(url);
    return;
  }
  QDesktopServices::openUrl(url);
}

bool open_web_url(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // The host test also refuses an address such as "http:page", despite its scheme.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return false;
  open_external_url(url);
  return true;
}

}  // namespace vm
