// The main window's customer snapshot files: forwards to the request queue and its
// writer thread.
#include <exception>

#include "snapshots/snapshot_sync.h"
#include "window/main_window.h"

namespace vm {

void MainWindow::_build_snapshots() {
  snapshots = new SnapshotSync(this);
  if (!hooks._schedule_sync_local_json)
    hooks._schedule_sync_local_json = [this](qint64 cid) { snapshots->request(cid); };
}

void MainWindow::_schedule_sync_local_json(qint64 cid, std::optional<std::chrono::milliseconds> delay_ms) {
  try {
    if (delay_ms) return snapshots->request(cid, delay_ms);
    if (hooks._schedule_sync_local_json) hooks._schedule_sync_local_json(cid);
  } catch (const std::exception&) {
    // A request never fails towards its caller.
  }
}


void MainWindow::_reconcile_customer_leads() { snapshots->reconcile(); }

}  // namespace vm
