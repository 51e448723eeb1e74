#pragma once
// The customer's grade as the organizer sees it: A will exhibit, B has a need but
// nothing is settled, C no match. Without evidence of exhibiting never better than B.
// Pure, any thread.
#include <QString>

namespace vm {

struct GradeResult {
  QString grade = QStringLiteral("B");
  int score = 0;
  QString reason;
  bool operator==(const GradeResult&) const = default;
};

// `ai_grade` is used only when the text is too short to judge. Never throws.
GradeResult decide_customer_grade(const QString& text, const QString& ai_grade = {});

}  // namespace vm
