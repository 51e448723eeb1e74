/*
 * Walks a DOCX archive to its text: the package relationships name the main part, the part is
 * parsed into a tree, and each w:p directly under the body is flattened into one UTF-8 buffer and
 * handed to the callback. The QString reader only converts each paragraph on top of that.
 */
#include "documents/docx_reader.h"

#include <cstring>
#include <string>

#include "core/text.h"
#include "documents/xml_parts.h"
#include "documents/zip_member_reader.h"

namespace vm {

namespace {

// Names without a branch are skipped, which keeps out delText and instrText, the deleted text and
// field codes.
void run_text(std::string& out, const XmlNode& run) {
  for (XmlNode c = run.first_child(); c; c = c.next_sibling()) {
    if (!c.element()) continue;
    const std::string_view name = c.local();
    if (name == "t") {
      c.append_text(out);
    } else if (name == "tab") {
      out += '\t';
    } else if (name == "br" || name == "cr") {
      out += '\n';
    }
  }
}

// Runs of the paragraph and of the wrappers that hold runs of it (the part's nesting
// check bounds the recursion).
void paragraph_text(std::string& out, const XmlNode& node) {
  for (XmlNode c = node.first_child(); c; c = c.next_sibling()) {
    if (!c.element()) continue;
    const std::string_view name = c.local();
    if (name == "r") {
      run_text(out, c);
    } else if (name == "hyperlink" || name == "ins" || name == "smartTag") {
      paragraph_text(out, c);
    }
  }
}

}  // namespace

void read_docx_paragraphs(const QString& path, const std::function<bool(const QString&)>& paragraph,
                          const DocumentCaps& caps) {
  read_docx_paragraphs_utf8(
      path, [&](std::string_view text) { return paragraph(from_utf8(text.data(), qsizetype(text.size()))); },
      caps);
}

void read_docx_paragraphs_utf8(const QString& path, const std::function<bool(std::string_view)>& paragraph,
                               const DocumentCaps& caps) {
  ZipMemberReader zip(path, caps);
  std::string document = "word/document.xml";
  if (zip.has("_rels/.rels")) {
    std::string rels = zip.read("_rels/.rels");
    pugi::xml_document doc;
    xml_load_part(doc, rels, "_rels/.rels", caps.xml_max_depth);
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
      const std::string type = r.attribute("Type").value();
      // Both the transitional and the strict relationship type end in these 15 characters. The
      // length test comes first, as size() - 15 would wrap for a shorter type and compare would
      // throw. With several matches the last one wins.
      if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0) {
        document = zip_resolve(std::string(), r.attribute("Target").value());
      }
    }
  }
  if (!zip.has(document)) throw DocumentError(QStringLiteral("不是 docx 文档：缺少 ") + QString::fromStdString(document));
  std::string bytes = zip.read(document);
  XmlTree tree;
  pugi::xml_document doc;
  xml_load_tree(tree, doc, bytes, document, caps.xml_max_depth);
  const XmlNode root = tree.first();
  // A part without a body gives an empty node, so the loop below runs zero times and no error is
  // raised.
  const XmlNode body = root ? root.child("body") : XmlNode();
  std::string text;
  for (XmlNode p = body ? body.first_child() : XmlNode(); p; p = p.next_sibling()) {
    if (!p.element() || p.local() != "p") continue;
    // The buffer is reused, so the view handed out is good only during the callback.
    text.clear();
    paragraph_text(text, p);
    if (!paragraph(text)) return;
  }
}

}  // namespace vm
