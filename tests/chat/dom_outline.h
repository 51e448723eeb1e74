/*
 * Parses an HTML string into a gumbo tree and answers questions about its elements, attributes and
 * text. walk is the traversal behind by_class and ids, while text and outline recurse by
 * themselves because they need text nodes too. Node pointers handed out point into the tree and
 * are valid only while their Dom lives; strings are copies and may be kept.
 */
#pragma once
// Reads rendered HTML the way the page will: gumbo parses it, and the tests look at
// the element tree instead of at strings.
#include <gumbo.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <ostream>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vm::test {

struct Dom {
  explicit Dom(const QString& html) : bytes(html.toUtf8()) {
    out = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  ~Dom() { gumbo_destroy_output(&kGumboDefaultOptions, out); }
  // A copy would hold the same tree and destroy it a second time.
  Dom(const Dom&) = delete;
  Dom& operator=(const Dom&) = delete;

  // Gumbo adds the html and body elements when the input lacks them, so a bare fragment such as a
  // single div is found here as well.
  const GumboNode* body() const {
    const GumboVector& kids = out->root->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
      const auto* n = static_cast<const GumboNode*>(kids.data[i]);
      if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) return n;
    }
    return nullptr;
  }
  // The element children of the body (or of a node).
  static std::vector<const GumboNode*> elements(const GumboNode* n) {
    // A null node gives an empty list, so the result of body() can be passed straight in. Any
    // other argument must be an element, since its element data is read without a check.
    std::vector<const GumboNode*> r;
    if (!n) return r;
    const GumboVector& kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
      const auto* k = static_cast<const GumboNode*>(kids.data[i]);
      if (k->type == GUMBO_NODE_ELEMENT) r.push_back(k);
    }
    return r;
  }
  static QString attr(const GumboNode* n, const char* name) {
    // A missing attribute gives a null string and a present but empty one an empty string;
    // isEmpty() is true for both.
    const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
  }
  static QString tag(const GumboNode* n) { return QString::fromUtf8(gumbo_normalized_tagname(n->v.element.tag)); }
  // Visits a node before its children, so results come in document order. Leaving n out starts at
  // the root.
  void walk(const std::function<void(const GumboNode*)>& f, const GumboNode* n = nullptr) const {
    if (!n) n = out->root;
    if (n->type != GUMBO_NODE_ELEMENT) return;
    f(n);
    for (const GumboNode* k : elements(n)) walk(f, k);
  }
  // Every element whose class list holds `cls`.
  std::vector<const GumboNode*> by_class(const QString& cls) const {
    std::vector<const GumboNode*> r;
    walk([&](const GumboNode* n) {
      // Compares whole class names: "vm-card big" matches "vm-card" but not "card".
      if (attr(n, "class").split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(cls)) r.push_back(n);
    });
    return r;
  }
  // Repeated ids are kept, so a test can notice duplicates.
  QStringList ids() const {
    QStringList r;
    walk([&](const GumboNode* n) {
      if (const QString id = attr(n, "id"); !id.isEmpty()) r << id;
    });
    return r;
  }
  // Visible text of a node, tags left out.
  static QString text(const GumboNode* n) {
    // Whitespace nodes count here, so words separated only by them don't run together.
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE) return QString::fromUtf8(n->v.text.text);
    if (n->type != GUMBO_NODE_ELEMENT) return {};
    QString s;
    const GumboVector& kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) s += text(static_cast<const GumboNode*>(kids.data[i]));
    return s;
  }
  // Tags, sorted attributes and text of the whole tree, for comparing two documents.
  QString outline(const GumboNode* n = nullptr) const {
    if (!n) n = out->root;
    // Whitespace-only nodes are left out, unlike in text(), so indentation between tags doesn't
    // make two documents differ. Spaces inside a text node still count.
    if (n->type == GUMBO_NODE_TEXT) return QString::fromUtf8(n->v.text.text);
    if (n->type != GUMBO_NODE_ELEMENT) return {};
    QStringList attrs;
    const GumboVector& av = n->v.element.attributes;
    for (unsigned i = 0; i < av.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(av.data[i]);
      attrs << QString::fromUtf8(a->name) + QLatin1Char('=') + QString::fromUtf8(a->value);
    }
    // Sorting makes attribute order irrelevant: a link with id x, class y and text hi becomes "<a
    // class=y id=x>hi</>" whichever attribute came first.
    attrs.sort();
    QString s = QLatin1Char('<') + tag(n) + QLatin1Char(' ') + attrs.join(QLatin1Char(' ')) + QLatin1Char('>');
    const GumboVector& kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) s += outline(static_cast<const GumboNode*>(kids.data[i]));
    return s + QStringLiteral("</>");
  }

  // Holds the UTF-8 source for as long as the tree exists, because gumbo's nodes keep pointers
  // into the text they were parsed from.
  QByteArray bytes;
  GumboOutput* out = nullptr;
};

}  // namespace vm::test
