#pragma once
// The search stage of a card run, in the run's worker thread: the company of the card is
// confirmed (unless a full name of 6 or more characters is known) and its evidence is
// taken from the lead file, the search cache, the early research, a new research or the
// fixed no-news text. A research that failed is told, replaced by a fixed text that says
// so and never cached. The run ends with `finished_all`, a request to confirm, or "已停止".
#include <QString>

namespace vm {

class PipelineWorker;

inline const QString NO_NEWS_TEXT = QStringLiteral(
    "【企业动态】全网未搜寻到该企业的近期动态与新闻。建议结合展会现场与企业老板直接沟通，或检查截图产品线是否准确。");

class CardSearch {
 public:
  explicit CardSearch(PipelineWorker& worker) : w_(worker) {}

  void _execute_search_pipeline(qint64 customer_id, const QString& full_name);
  void _process_match_status(qint64 customer_id, const QString& full_name);
  // Writes `search_confidence`; never raises.
  static void _update_search_status(qint64 customer_id, const QString& status);

 private:
  PipelineWorker& w_;
};

}  // namespace vm
