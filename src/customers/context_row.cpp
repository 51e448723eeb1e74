/*
 * Redraws one capsule in either of two forms, chosen from the stored view mode at each call. Both
 * forms work on the same label, so each sets again the width limits, text, tooltip and mouse
 * actions that the other may have left. The country area is hidden in the exhibition form and, in
 * the industry form, appears when the dictionary holds batches.
 */
#include "customers/context_row.h"

#include <QLabel>
#include <QMouseEvent>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/market_names.h"
#include "widgets/plain_tooltip.h"

namespace vm {

namespace {

const QString kExhibitionTip = QStringLiteral("点击切换该客户的其他展会项目");

bool has_batches() {
  const DictSnapshot dict = MATRIX_DICT();
  if (!dict || !dict->is_object()) return false;
  const auto it = dict->find("exhibition_batches");
  return it != dict->end() && it->is_array() && !it->empty();
}

}  // namespace

ContextRow::ContextRow(QLabel* lbl_ex_key, QLabel* capsule, QWidget* matrix_country_widget, QObject* parent)
    : QObject(parent), key_(lbl_ex_key), capsule_(capsule), countries_(matrix_country_widget) {}

void ContextRow::_swallow_mouse_press(QMouseEvent* event) {
  if (event) event->accept();
}

void ContextRow::_render_profile_exhibition(qint64 cid) {
  if (view_mode_setting() == INDUSTRY_MODE) {
    render_industry(cid);
  } else {
    render_exhibition();
  }
}

void ContextRow::render_industry(qint64 cid) {
  // Covers the capsule alone: when it fails, the error is logged and the country area below is
  // still brought up to date.
  try {
    if (key_) key_->setText(QStringLiteral("当\u3000前\u3000国\u3000家"));
    const QStringList countries = hooks._countries_for_customer ? hooks._countries_for_customer(cid) : QStringList();
    capsule_->setVisible(true);
    capsule_->setEnabled(true);
    capsule_->setCursor(Qt::PointingHandCursor);
    capsule_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QPair<QString, int> fit = _country_capsule_text(countries, capsule_->fontMetrics());
    // Keeps a name that contains markup from being rendered as rich text.
    capsule_->setTextFormat(Qt::PlainText);
    capsule_->setText(fit.first);
    // Equal minimum and maximum pin the capsule to the width worked out together with its text.
    capsule_->setMinimumWidth(fit.second);
    capsule_->setMaximumWidth(fit.second);
    capsule_->setToolTip(plain_tooltip(QStringLiteral("已挂：") +
                                       (countries.isEmpty() ? QStringLiteral("未挂国家") : countries.join(QStringLiteral("、"))) +
                                       QStringLiteral("（点击修改，可多选）")));
    if (hooks.set_capsule_actions) hooks.set_capsule_actions(&ContextRow::_swallow_mouse_press, hooks._on_country_capsule_release);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[国家渲染失败] ") + error_text(e));
  }
  if (countries_) {
    const bool batches = has_batches();
    countries_->setVisible(batches);
    if (batches && hooks._render_matrix_countries) hooks._render_matrix_countries(cid);
  }
}

void ContextRow::render_exhibition() {
  if (key_) key_->setText(QStringLiteral("当\u3000前\u3000项\u3000目"));
  if (countries_) countries_->hide();
  capsule_->setVisible(true);
  capsule_->setEnabled(true);
  // Lifts the pinned width of the industry form; otherwise a show's name would be squeezed into
  // the width of the last country text.
  capsule_->setMinimumWidth(0);
  capsule_->setMaximumWidth(QWIDGETSIZE_MAX);
  capsule_->setToolTip(kExhibitionTip);
  capsule_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The press acts in this form. The empty release action replaces the country picker's, which
  // would otherwise still open after a switch of mode.
  if (hooks.set_capsule_actions) hooks.set_capsule_actions(hooks._on_switch_customer_exhibition, MouseAction());
  const QString current = hooks._ex_combo_current ? hooks._ex_combo_current() : QString();
  capsule_->setTextFormat(Qt::PlainText);
  capsule_->setText(hooks._ex_display ? hooks._ex_display(current) : current);
  // Without a current show the plain tip set above remains.
  if (!current.isEmpty())
    capsule_->setToolTip(plain_tooltip(kExhibitionTip + QStringLiteral("\n当前展会：") + current));
}

}  // namespace vm
