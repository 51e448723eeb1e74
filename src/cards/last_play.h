#pragma once
// What the newest profile report played: its main point of attack and its WeChat copy.
#include <QString>

namespace vm {

struct LastPlay {
  QString main;    // at most 60 characters
  QString wechat;  // at most 300 characters, lines joined by "\n"
  bool operator==(const LastPlay&) const = default;
};

// Reads only the two anchors the report prompt prescribes ("【主攻点】" and a level-three
// "微信推送文案" heading); an anchor that is missing leaves its text empty. A failure logs
// "[作战卡解析失败] " and returns what was found so far. Pure, any thread.
LastPlay _play_from_report_text(const QString& text);

}  // namespace vm
