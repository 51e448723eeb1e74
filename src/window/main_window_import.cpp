// The main window's Excel import: its controller, and what the controller needs of the
// window (the chat page, the composer, the toast, the refreshes).
#include <exception>

#include "chat/chat_view.h"
#include "widgets/multi_line_input.h"
#include "core/log.h"
#include "window/answer_wiring.h"
#include "imports/excel_import_controller.h"
#include "window/main_window.h"

namespace vm {

// A friend of the window: it reaches the chat page, the composer and the refreshes.
class WindowExcelImportOps : public ExcelImportOps {
 public:
  explicit WindowExcelImportOps(MainWindow& win) : win_(win) {}
  QWidget* import_window() override { return &win_; }
  void run_page_js(const QString& js) override {
    if (win_.centre->chat_area) win_.centre->chat_area->run_js(js);
  }
  bool long_image_mode() const override { return win_.answers && win_.answers->answers._is_long_image_mode; }
  void set_long_image_mode(bool on) override {
    if (win_.answers) win_.answers->answers._is_long_image_mode = on;
  }
  void set_composer_placeholder(const QString& text) override {
    if (win_.centre->input_area) win_.centre->input_area->setPlaceholderText(text);
  }
  void show_toast(const QString& text) override { win_.show_toast(text); }
  // An import or an undo ends where it was started, on the new-customer page; a page the
  // user opened meanwhile stays on screen, its customer refreshed (or the empty state when
  // the undo took it away).
  void refresh_without_customer() override {
    if (win_.state.current_customer_id)
      win_._refresh_page_on_screen();
    else
      win_._refresh_all_ui();
  }
  void _show_new_customer_hint() override {
    if (!win_.state.current_customer_id) win_._show_new_customer_hint();
  }
  void _update_enrich_pill() override { win_._update_enrich_pill(); }

 private:
  MainWindow& win_;
};

void MainWindow::_build_excel_import() {
  excel_import_ops_ = std::make_unique<WindowExcelImportOps>(*this);
  excel_import = new ExcelImportController(*excel_import_ops_, this);
}

void MainWindow::_pills_js(const QString& mode, const QString& text) { excel_import->_pills_js(mode, text); }
void MainWindow::_handle_pill_long_image() { excel_import->_handle_pill_long_image(); }
void MainWindow::_handle_pill_excel() { excel_import->_handle_pill_excel(); }
std::optional<QString> MainWindow::_open_excel_hub() { return excel_import->_open_excel_hub(); }
void MainWindow::_excel_do_import() { excel_import->_excel_do_import(); }
void MainWindow::_open_import_batches(const QString& mode) { excel_import->_open_import_batches(mode); }

}  // namespace vm
