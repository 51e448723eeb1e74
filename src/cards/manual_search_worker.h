#pragma once
// The manual deep dig: one customer whose registered full name is settled. The run writes
// the full name onto the customer (confidence "high") before any research, researches
// the company (or merges a pasted company page with a web supplement of recent
// activity), caches the result under the full name and reports like a finished card
// run: `finished_all` and `failed` have the card pipeline's argument lists. A research
// that failed is never cached; without a pasted page the run then fails with it.
//
// No parent, no window: results travel only by queued signals, and the thread deletes
// itself once it has finished. `stop` returns at once; a stopped run ends with
// `failed` "已停止" and caches nothing. A run whose name the user changed on the
// customer during the research ends with `failed`, saying so.
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "cards/agent_search.h"

namespace vm {

class ManualSearchWorker : public QThread {
  Q_OBJECT

 public:
  ManualSearchWorker(int customer_id, const QString& company_hint, const QString& name_hint, const QString& full_name,
                     const QString& raw_text = {});

  // From the GUI thread: raises the flag and stops the research agent, now or once it
  // is made (its findings are thrown away anyway).
  void stop();

  int customer_id;
  QString company_hint;
  QString name_hint;
  QString full_name;  // written, cached and reported exactly as given
  QString raw_text;   // a pasted company page; empty when none

 Q_SIGNALS:
  void progress(int cid, const QString& msg);
  void full_name_found(int cid, const QString& full_name);
  void finished_all(int customer_id, const QString& search_text, const QString& search_source,
                    const QString& full_name);
  void failed(int cid, const QString& error_msg);

 protected:
  void run() override;

 private:
  Research _research(int cid);
  std::shared_ptr<AgentSearch> _make_agent(int cid, bool dynamic_only);
  // The last agent's research failed.
  bool research_failed();
  // Never raise: each prints its own failure line. True when the name was written.
  bool _update_full_name_db(int cid);
  // The customer's stored full name is no longer the one this run was given.
  bool _full_name_changed(int cid);
  void _save_cache_db(const QString& search_txt, const QString& search_src);

  std::atomic<bool> _stop_flag{false};
  std::mutex _agent_mutex;
  std::shared_ptr<AgentSearch> _agent;
};

}  // namespace vm
