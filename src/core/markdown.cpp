/*
 * Turns Markdown into HTML in two stages: cmark-gfm renders the text with raw HTML let through,
 * then gumbo parses the result into a tree and a recursive writer prints a new string from it.
 * Since the output is rebuilt from the tree and not edited in place, a tag or attribute appears
 * just when the writer's lists name it. md_to_html runs both stages and falls back to escaped
 * text; sanitize_html runs the second alone. Calls share the SANITIZE switch and the one-time
 * registration of the cmark extensions.
 */
#include "core/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gumbo.h>

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/html_escape.h"
#include "core/upload_files.h"

namespace vm {
namespace {

std::atomic<bool> SANITIZE{true};

// Throws std::runtime_error when cmark gives no parser or no HTML; md_to_html answers that with
// the escaped text.
QString convert(const QString& text) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  const int options = CMARK_OPT_UNSAFE | CMARK_OPT_HARDBREAKS | CMARK_OPT_FOOTNOTES;
  cmark_parser* parser = cmark_parser_new(options);
  if (!parser) throw std::runtime_error("cmark parser");
  // tagfilter escapes the "<" of raw tags such as <script>, so from Markdown these reach
  // sanitize_html as visible text, while HTML passed to it directly has them dropped.
  for (const char* name : {"table", "tagfilter"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, ext);
  const QByteArray utf8 = text.toUtf8();
  cmark_parser_feed(parser, utf8.constData(), static_cast<size_t>(utf8.size()));
  cmark_node* doc = cmark_parser_finish(parser);
  // Table nodes are rendered by their extension, and the extension list belongs to the parser: the
  // parser must live until the HTML is written.
  char* html = doc ? cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser)) : nullptr;
  QString out;
  if (html) out = QString::fromUtf8(html);
  cmark_mem* mem = cmark_get_default_mem_allocator();
  if (html) mem->free(html);
  if (doc) cmark_node_free(doc);
  cmark_parser_free(parser);
  if (!html) throw std::runtime_error("cmark render");
  return out;
}

// Tags shown as they are.
const QSet<QString>& kept_tags() {
  // Names are compared in lower case. A name added here passes with every attribute write_node
  // keeps; one without an end tag must go into void_tags too.
  static const QSet<QString> tags = {
      // the renderer's own markup and what answers may carry
      "br", "div", "p", "strong", "b", "i", "u", "details", "summary", "span", "table", "tr", "td", "th",
      "thead", "tbody",
      // what the Markdown conversion writes
      "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "em", "code", "pre", "blockquote", "hr", "a", "del",
      "sup", "section"};
  return tags;
}

// Tags dropped together with everything inside them.
const QSet<QString>& dropped_whole() {
  // Removing just the tag would not do for these: the body of a <script> or <style> is text to the
  // parser and would show up on the page.
  static const QSet<QString> tags = {"script", "style", "iframe", "object", "embed", "noscript", "template",
                                     "textarea", "select", "svg", "math", "head", "title", "frameset", "frame",
                                     "noembed", "noframes", "xmp", "plaintext"};
  return tags;
}

const QSet<QString>& void_tags() {
  static const QSet<QString> tags = {"br", "hr"};
  return tags;
}

// Judges the address by its start, so "javascript:" and relative links fail; the <a> then stays
// without its href.
bool safe_href(const QString& value) {
  const QString v = value.trimmed().toLower();
  if (v.startsWith(QLatin1String("http://")) || v.startsWith(QLatin1String("https://"))) return true;
  // A file message links its stored copy: a file URL of a file inside the uploads folder.
  if (!v.startsWith(QLatin1String("file:"))) return false;
  const QUrl url(value.trimmed(), QUrl::StrictMode);
  return url.isValid() && url.isLocalFile() && url.host().isEmpty() && is_inside_uploads(url.toLocalFile());
}

// An inline style that could fetch from outside or smuggle escapes is dropped whole (an
// empty result); a declaration that lifts the element out of the page's flow (an overlay
// over the window) is dropped alone.
QString clean_style(const QString& value) {
  const QString v = value.toLower();
  // A backslash alone is enough to refuse: CSS escapes can spell "url(" in a way this plain search
  // would not find.
  if (v.contains(QLatin1String("url(")) || v.contains(QLatin1String("image-set(")) ||
      v.contains(QLatin1String("expression")) || v.contains(QLatin1Char('\\')) || v.contains(QLatin1String("@import")))
    return {};
  QStringList kept;
  // "color:red;position:fixed;top:0" comes out as "color:red;top:0". A bare "position" without a
  // colon is dropped as well, since its value is then read as "position".
  for (const QString& decl : value.split(QLatin1Char(';'))) {
    const qsizetype colon = decl.indexOf(QLatin1Char(':'));
    const QString prop = (colon < 0 ? decl : decl.left(colon)).trimmed().toLower();
    if (prop == QLatin1String("position")) {
      const QString pos = decl.mid(colon + 1).trimmed().toLower();
      if (!pos.startsWith(QLatin1String("static")) && !pos.startsWith(QLatin1String("relative"))) continue;
    }
    kept << decl;
  }
  return kept.join(QLatin1Char(';'));
}

// The bidirectional embedding, override and isolate controls, which can turn shown text
// around: they are dropped.
QString without_bidi_controls(QString text) {
  text.removeIf([](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
  });
  return text;
}

// gumbo has no name for tags outside its table, so theirs is cut from the source text: "<Foo a=1>"
// gives "foo". The cut changes the piece in place, hence the copy.
QString tag_name(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return QString::fromUtf8(gumbo_normalized_tagname(el.tag));
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  return QString::fromUtf8(piece.data, static_cast<qsizetype>(piece.length)).toLower();
}

void write_node(const GumboNode* node, QString& out);

void write_children(const GumboVector& children, QString& out) {
  for (unsigned i = 0; i < children.length; ++i) write_node(static_cast<const GumboNode*>(children.data[i]), out);
}

void write_node(const GumboNode* node, QString& out) {
  switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      // The parser has already decoded entities: "&lt;b&gt;" arrives here as "<b>" and would turn
      // into a real tag if it were not escaped again.
      out += escape_html_no_br(without_bidi_controls(QString::fromUtf8(node->v.text.text)));
      return;
    case GUMBO_NODE_COMMENT:
      return;
    case GUMBO_NODE_DOCUMENT:
      write_children(node->v.document.children, out);
      return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      break;
  }
  const GumboElement& el = node->v.element;
  // Must come before the name checks: elements inside SVG or MathML can carry a kept name such as
  // "a".
  if (el.tag_namespace != GUMBO_NAMESPACE_HTML) return;
  const QString name = tag_name(el);
  if (dropped_whole().contains(name)) return;
  // The tag goes, its children are still checked one by one: "<font><b>x</b></font>" gives
  // "<b>x</b>".
  if (!kept_tags().contains(name)) {
    write_children(el.children, out);
    return;
  }
  out += QLatin1Char('<') + name;
  for (unsigned i = 0; i < el.attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
    const QString an = QString::fromUtf8(attr->name).toLower();
    // Entities in the value are decoded by now and the controls are removed before the checks, so
    // the text that is checked is the text that is written.
    QString av = without_bidi_controls(QString::fromUtf8(attr->value));
    bool keep = false;
    if (an == QLatin1String("href")) {
      keep = name == QLatin1String("a") && safe_href(av);
    } else if (an == QLatin1String("style")) {
      av = clean_style(av);
      keep = !av.trimmed().isEmpty();
    } else {
      keep = an == QLatin1String("class") || an == QLatin1String("open") || an == QLatin1String("colspan") ||
             an == QLatin1String("rowspan") || an == QLatin1String("align");
    }
    if (!keep) continue;
    out += QLatin1Char(' ') + an;
    if (an == QLatin1String("open") && av.isEmpty()) continue;
    out += QLatin1String("=\"") + escape_attr(av) + QLatin1Char('"');
  }
  out += QLatin1Char('>');
  // A browser reads "</br>" as one more line break, so no end tag may follow.
  if (void_tags().contains(name)) return;
  write_children(el.children, out);
  out += QLatin1String("</") + name + QLatin1Char('>');
}

}  // namespace

QString sanitize_html(const QString& html) {
  if (html.isEmpty()) return {};
  // Must outlive the walk over the tree: tag_name reads unknown names straight from these bytes.
  const QByteArray utf8 = html.toUtf8();
  GumboOptions options = kGumboDefaultOptions;
  // Parses as if inside a <div>, so a <td> outside a table loses its tag and keeps its text.
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* parsed = gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
  if (!parsed) return escape_plain(html);
  QString out;
  out.reserve(html.size());
  // A fragment parses into <html> holding the nodes of the fragment.
  const GumboNode* root = parsed->root;
  write_children(root->v.element.children, out);
  gumbo_destroy_output(&options, parsed);
  return out;
}

QString md_to_html(const QString& text) {
  if (text.isEmpty()) return {};
  try {
    const QString html = convert(text);
    return SANITIZE.load() ? sanitize_html(html) : html;
  } catch (const std::exception&) {
    return escape_plain(text);
  }
}

// Applies to the whole process, to calls on other threads too, until it is set again.
void _set_markdown_sanitizer_enabled(bool on) { SANITIZE = on; }

}  // namespace vm
