#include "core/key_protection.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <stdexcept>

#include "core/install_settings.h"
#include "core/text.h"
#include "platform/key_vault.h"

namespace vm {
namespace {

const QString VAULT_PREFIX = QStringLiteral("vault:");
const QString DPAPI_PREFIX = QStringLiteral("dpapi:");

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<QString> strict_utf8(const QByteArray& bytes) {
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = dec(bytes);
  if (dec.hasError()) return std::nullopt;
  return s;
}

// Each code point combined with the salt's code point at its position (mod salt length).
QString xor_with_salt(const QString& text, const QString& salt) {
  const QList<uint> s = salt.toUcs4();
  QList<uint> cps = text.toUcs4();
  if (s.isEmpty()) return text;
  for (qsizetype i = 0; i < cps.size(); ++i) cps[i] ^= s[i % s.size()];
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), cps.size());
}

bool is_valid_text(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c.isHighSurrogate()) {
      if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate()) return false;
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

}  // namespace

QString _key_salt() { return install_setting(QStringLiteral("key_salt"), QStringLiteral("GorpexulDrabiz7419")); }

std::optional<QByteArray> lenient_base64_decode(const QByteArray& text) {
  QByteArray out;
  int group[4] = {0, 0, 0, 0};
  int n = 0;     // data characters in the current group
  int pads = 0;  // "=" seen after at least two data characters of the group
  for (const char c : text) {
    if (c == '=') {
      if (n >= 2 && n + ++pads >= 4) {
        out.append(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
        if (n == 3) out.append(static_cast<char>(((group[1] & 0xF) << 4) | (group[2] >> 2)));
        return out;
      }
      continue;
    }
    const int v = b64_value(c);
    if (v < 0) continue;
    group[n++] = v;
    if (n == 4) {
      out.append(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
      out.append(static_cast<char>(((group[1] & 0xF) << 4) | (group[2] >> 2)));
      out.append(static_cast<char>(((group[2] & 0x3) << 6) | group[3]));
      n = 0;
      pads = 0;
    }
  }
  if (n != 0) return std::nullopt;
  return out;
}

QString _vault_protect(const QString& plain_text) {
  const QByteArray bytes = plain_text.toUtf8();
  if (bytes.isEmpty()) return {};
  const auto sealed = KeyVault::seal(bytes);
  if (!sealed) return {};
  return VAULT_PREFIX + QString::fromLatin1(sealed->toBase64());
}

QString _vault_unprotect(const QString& enc_text) {
  const qsizetype at = enc_text.indexOf(VAULT_PREFIX);
  if (at < 0) return {};
  const QString rest = enc_text.mid(at + VAULT_PREFIX.size());
  for (QChar c : rest)
    if (c.unicode() >= 0x80) return {};
  const auto raw = lenient_base64_decode(rest.toLatin1());
  if (!raw) return {};
  const auto plain = KeyVault::open(*raw);
  if (!plain) return {};
  // Invalid sequences are dropped.
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = dec(*plain);
  s.remove(QChar::ReplacementCharacter);
  return s;
}

QString _fallback_protect(const QString& key_str, const QString& salt) {
  if (!is_valid_text(key_str)) throw std::invalid_argument("the key is not valid text");
  return QString::fromLatin1(xor_with_salt(key_str, salt).toUtf8().toBase64());
}

std::optional<QString> _fallback_unprotect(const QString& enc_str, const QString& salt) {
  const auto raw = lenient_base64_decode(enc_str.toUtf8());
  if (!raw) return std::nullopt;
  const auto text = strict_utf8(*raw);
  if (!text) return std::nullopt;
  return xor_with_salt(*text, salt);
}

QString _encrypt_key(const QString& key_str) {
  if (key_str.isEmpty()) return {};
  const QString sealed = _vault_protect(key_str);
  if (!sealed.isEmpty()) return sealed;
  return _fallback_protect(key_str, _key_salt());
}

QString _decrypt_key(const QString& enc_str) {
  if (enc_str.isEmpty()) return {};
  if (enc_str.startsWith(VAULT_PREFIX)) return _vault_unprotect(enc_str);
  // A value protected by the Windows build's data protection cannot be opened here.
  if (enc_str.startsWith(DPAPI_PREFIX)) return {};
  const auto plain = _fallback_unprotect(enc_str, _key_salt());
  return plain ? *plain : enc_str;
}

ojson _decrypt_key(const ojson& enc) {
  if (!json_truthy(enc)) return "";
  if (!enc.is_string()) return enc;
  return to_utf8(_decrypt_key(from_utf8(enc.get<std::string>())));
}

QString mask_secret(const QString& secret) {
  if (cp_len(secret) <= 8) return QStringLiteral("****");
  return cp_left(secret, 4) + QStringLiteral("****") + cp_right(secret, 4);
}

QString mask_secret_tokens(const QString& text) {
  // A key begins at a word boundary: "risk-assessment" holds no key. A token already
  // masked stays as it is.
  static const QRegularExpression token(QStringLiteral("(Bearer\\s+|(?<![A-Za-z0-9_\\-])sk-)([A-Za-z0-9._\\-]{9,})"));
  QString result;
  qsizetype last = 0;
  auto it = token.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.captured(2).contains(QStringLiteral("****"))) continue;
    result += text.mid(last, m.capturedStart(2) - last);
    result += mask_secret(m.captured(2));
    last = m.capturedEnd(2);
  }
  result += text.mid(last);
  return result;
}

}  // namespace vm
