#pragma once
// Where the chat pieces write the page: the chat view, or a recorder in tests.
#include <QString>
#include <functional>

namespace vm {

class ChatView;

class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void run_js(const QString& script) = 0;
  virtual void set_html(const QString& html) = 0;
  virtual void mark_dom_dirty() = 0;
  // A whole page is loading: a script run now acts on the page that is going away.
  virtual bool page_loading() const { return false; }
  // A whole page waits to be shown or is loading: it takes the place of the page that a
  // script run now acts on.
  virtual bool page_coming() const { return page_loading(); }
  // The page's complete HTML, delivered later in the GUI thread.
  virtual void to_html(std::function<void(const QString&)> callback) = 0;
};

// The sink of a chat view.
class ChatViewSink : public PageSink {
 public:
  explicit ChatViewSink(ChatView* view) : view_(view) {}
  void run_js(const QString& script) override;
  void set_html(const QString& html) override;
  void mark_dom_dirty() override;
  bool page_loading() const override;
  bool page_coming() const override;
  void to_html(std::function<void(const QString&)> callback) override;

 private:
  ChatView* view_;
};

}  // namespace vm
