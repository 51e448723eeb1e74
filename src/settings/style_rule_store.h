#pragma once
// The learned writing-style rules as the settings dialog manages them, headless: the
// listed and the hidden rules, their counts and the state changes. States (`is_active`):
// 1 active, 2 waiting for confirmation, 0 switched off, -1 hidden.
//
// Readers fail with the database error. Writers take DB_WRITE_LOCK around their one
// statement and commit; on an error they roll back, log "<tag>error" and return false.
// Both run on the calling thread's pooled connection and hand it back.
#include <QString>
#include <QVariant>
#include <vector>

namespace vm {

struct StyleRule {
  qint64 id = 0;
  QString rule;
  QString dimension;
  int state = 0;
};

// Rules in the states 0, 1 and 2, newest first.
std::vector<StyleRule> listed_style_rules();
// Rules in the state -1, newest first.
std::vector<StyleRule> hidden_style_rules();

// A stored state as a whole number; an empty value reads 0.
int rule_state_of(const QVariant& value);
// The state a click on the state button writes: 1 becomes 0, every other state 1.
int toggled_rule_state(int current);

struct RuleCounts {
  int active = 0;
  int pending = 0;
};
RuleCounts count_rules(const std::vector<StyleRule>& rules);
// The two counts straight from the table (every state).
RuleCounts count_rules_in_table();

// "[切换规则状态失败] ", "[隐藏规则失败] ", "[恢复规则失败] " are the callers' tags.
bool set_style_rule_state(qint64 id, int state, const QString& fail_tag);
// Logs "[彻底删除规则失败] …" on failure.
bool delete_style_rule(qint64 id);
// Deletes every edit sample; logs "[隐私] 已清除全部改稿样本" or "[清除样本失败] …".
bool clear_style_samples();

// The rules tab's summary after a (re)load.
QString rule_count_text(const RuleCounts& counts);
// The summary the privacy dialog leaves behind when it closes.
QString privacy_summary_text(const RuleCounts& counts, qint64 samples);

}  // namespace vm
