/*
 * Turns a finished analysis into preview text and a confirmation dialog, and the automatic run's
 * summary map into a message box. Nothing here writes to the database: the preview ends in accept
 * or reject, and the summary box is handed back unshown, so the caller acts on the choice. An
 * item's `ok` flag decides its side in the list, the preview sections and the button's number,
 * which keeps the three in agreement.
 */
#include "reclass/mode_reclass_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/guarded_text_edit.h"

namespace vm {

namespace {

QString or_blank(const QString& s, const QString& blank) { return s.isEmpty() ? blank : s; }

// A key missing from the summary gives an invalid QVariant, which counts as 0 here, as does text
// that is no number, so an incomplete map still makes a box.
int as_int(const QVariant& v) {
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? n : 0;
}

}  // namespace

std::vector<ReclassItem> reclass_classifiable(const ReclassAnalysis& analysis) {
  std::vector<ReclassItem> out;
  for (const ReclassItem& i : analysis.items)
    if (i.ok) out.push_back(i);
  return out;
}

QString reclass_preview_text(const ReclassAnalysis& analysis) {
  // Both lists hold pointers into `analysis.items` and are good only while the caller's analysis
  // lives. One pass over the items keeps the analysis's order within each section.
  std::vector<const ReclassItem*> good, rest;
  for (const ReclassItem& i : analysis.items) (i.ok ? good : rest).push_back(&i);
  QStringList lines;
  lines << QStringLiteral("需要迁移 %1 家；能自动归类 %2 家；本行业无对应粒度 %3 家（保留未分类，不补数据）。")
               .arg(analysis.total)
               .arg(good.size())
               .arg(rest.size());
  lines << QString();
  if (!good.empty()) {
    lines << QStringLiteral("【可自动归类】");
    int n = 0;
    for (const ReclassItem* i : good) {
      lines << QString::number(++n) + QStringLiteral(". ") + i->label;
      lines << QStringLiteral("   ") + or_blank(i->old_ind, QStringLiteral("（空）")) + QStringLiteral(" / ") +
                   or_blank(i->old_pl, QStringLiteral("（空）"));
      lines << QStringLiteral("   → ") + i->new_ind + QStringLiteral(" / ") + i->new_pl + QStringLiteral("    依据词：") + i->word;
    }
    lines << QString();
  }
  if (!rest.empty()) {
    lines << QStringLiteral("【本行业无对应粒度，保留未分类】");
    lines << QStringLiteral("（细分口径与大类口径不同，对不上是正常的，不需要补数据）");
    int n = 0;
    for (const ReclassItem* i : rest)
      lines << QString::number(++n) + QStringLiteral(". ") + i->label + QStringLiteral("（原产品线：") +
                   or_blank(i->old_pl, QStringLiteral("空")) + QStringLiteral("）");
  }
  return lines.join(QLatin1Char('\n'));
}

// The layout hands the widgets created without a parent to the dialog, which deletes them with
// itself, so the public pointers must not be used after it is gone.
ReclassPreviewDialog::ReclassPreviewDialog(QWidget* parent, const ReclassAnalysis& analysis) : QDialog(parent) {
  int good = 0;
  for (const ReclassItem& i : analysis.items) good += i.ok ? 1 : 0;
  setWindowTitle(QStringLiteral("按岚途产品线重分类"));
  resize(780, 580);
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(QStringLiteral("确认后写入：客户行业 + 产品线。写前自动备份数据库，逐条记事件，可回滚。"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  text_box = new GuardedPlainTextEdit();
  text_box->setReadOnly(true);
  text_box->setPlainText(reclass_preview_text(analysis));
  layout->addWidget(text_box, 1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  btn_cancel = new QPushButton(QStringLiteral("取消"));
  btn_apply = new QPushButton(QStringLiteral("应用（") + QString::number(good) + QStringLiteral(" 家）"));
  // With no classifiable item the preview can still be read, but this button cannot accept it.
  btn_apply->setEnabled(good > 0);
  row->addWidget(btn_cancel);
  row->addWidget(btn_apply);
  layout->addLayout(row);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btn_apply, &QPushButton::clicked, this, &QDialog::accept);
}

// A non-null `parent` owns the box; with a null one the caller must delete it. Comparing the
// clicked button with `go_unclassified` tells the choice.
ReclassSummaryBox make_reclass_summary_box(QWidget* parent, const QVariantMap& summary) {
  const int total = as_int(summary.value(QStringLiteral("total")));
  const int applied = as_int(summary.value(QStringLiteral("applied")));
  const int bad = as_int(summary.value(QStringLiteral("bad")));
  const int left_alone = as_int(summary.value(QStringLiteral("left_alone")));
  // "industry" matches in any letter case; every other value, an empty one included, takes the
  // second label and reason.
  const bool industry = summary.value(QStringLiteral("mode")).toString().toLower() == QLatin1String("industry");
  const QString label = industry ? QStringLiteral("岚途") : QStringLiteral("青柯");
  const QString reason = industry ? QStringLiteral("未分配原因：两家产品线粒度不同（细分 vs 大类），对不上属正常，已全部保留在左侧【未分类】，客户数据不受影响。")
                                  : QStringLiteral("未分配原因：主营描述不足，已全部保留在左侧【未分类】，客户数据不受影响。");
  ReclassSummaryBox out;
  out.box = new QMessageBox(parent);
  out.box->setWindowTitle(QStringLiteral("已按当前模式重新分配产品线"));
  out.box->setIcon(QMessageBox::Information);
  out.box->setText(QStringLiteral("检测到切换到【%1】模式：%2 家客户需要归位，已自动匹配 %3 条。").arg(label).arg(total).arg(applied));
  // The copy and the rollback are named only when they exist.
  const bool copied = !summary.value(QStringLiteral("backup")).toString().isEmpty();
  // Two facts give four texts: 5 applied with a backup path mentions the rollback, 5 without one
  // says there is no backup, 0 with a path says nobody changed but the copy exists, and 0 without
  // one says neither happened.
  QString after;
  if (applied > 0 && copied)
    after = QStringLiteral("归属展会：已按当前排期自动挂到该行业最近一场未结束的展会。\n"
                           "迁移前的数据库已自动备份在 data/backup，可回滚。");
  else if (applied > 0)
    after = QStringLiteral("归属展会：已按当前排期自动挂到该行业最近一场未结束的展会。\n本次没有备份。");
  else if (copied)
    after = QStringLiteral("本次没有改动任何客户；写入前的备份在 data/backup。");
  else
    after = QStringLiteral("本次没有改动任何客户，也没有做备份。");
  // The customers moved or deleted while the run wrote are counted as the run's log counts them.
  const QString kept = left_alone > 0 ? QStringLiteral("保留原样：%1 条（迁移期间已被改动或删除）\n").arg(left_alone) : QString();
  out.box->setInformativeText(QStringLiteral("成功匹配：%1 条\n未分配：%2 条\n").arg(applied).arg(bad) + kept +
                              QStringLiteral("\n") + reason +
                              QStringLiteral("\n\n") + after);
  // The other button is the single one with the reject role, so Escape answers with that one and
  // dismissing the box does not count as this choice.
  out.go_unclassified = out.box->addButton(QStringLiteral("去未分类看看"), QMessageBox::AcceptRole);
  out.box->addButton(QStringLiteral("知道了"), QMessageBox::RejectRole);
  return out;
}

}  // namespace vm
