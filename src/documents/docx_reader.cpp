#include "documents/docx_reader.h"

#include <cstring>
#include <string>

#include "core/text.h"
#include "documents/xml_parts.h"
#include "documents/zip_member_reader.h"

namespace vm {

namespace {

void run_text(std::string& out, const pugi::xml_node& run) {
  for (pugi::xml_node c = run.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = xml_local_name(c.name());
    if (name == "t") {
      for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling()) {
        if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) out += t.value();
      }
    } else if (name == "tab") {
      out += '\t';
    } else if (name == "br" || name == "cr") {
      out += '\n';
    }
  }
}

// Runs of the paragraph and of the wrappers that hold runs of it (the part's nesting
// check bounds the recursion).
void paragraph_text(std::string& out, const pugi::xml_node& node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = xml_local_name(c.name());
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
      if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0) {
        document = zip_resolve(std::string(), r.attribute("Target").value());
      }
    }
  }
  if (!zip.has(document)) throw DocumentError(QStringLiteral("不是 docx 文档：缺少 ") + QString::fromStdString(document));
  std::string bytes = zip.read(document);
  pugi::xml_document doc;
  xml_load_part(doc, bytes, document, caps.xml_max_depth);
  const pugi::xml_node body = xml_child(doc.document_element(), "body");
  std::string text;
  for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling()) {
    if (p.type() != pugi::node_element || xml_local_name(p.name()) != "p") continue;
    text.clear();
    paragraph_text(text, p);
    if (!paragraph(text)) return;
  }
}

}  // namespace vm
