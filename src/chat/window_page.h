#pragma once
// The page the window shows, as the work behind it sees it, and the one rule of whether
// the page a job was started from is still on screen. Every result that would draw on
// its page, open its customer or give a line back asks this: a job records the page when
// it starts (`page_on_screen`) and asks `on_screen` when it ends.
#include <QtGlobal>

class QObject;

namespace vm {

class PipelineWorker;
struct ChatLiveState;

// One page of the window. Pages without a customer differ: the new-card page (its hint, a
// card being made, a card's question before it is stored), practice, the intel pages, and
// the welcome page (no customer and none of the others).
struct WindowPage {
  enum class Kind { Welcome, NewCard, Practice, Intel, Customer };
  Kind kind = Kind::Welcome;
  qint64 customer = 0;  // the customer of a customer's page; 0 on every other page

  static WindowPage welcome() { return {}; }
  static WindowPage new_card() { return {Kind::NewCard, 0}; }
  static WindowPage practice() { return {Kind::Practice, 0}; }
  static WindowPage intel() { return {Kind::Intel, 0}; }
  // The page of a customer; an id of no customer (0 or below) is the welcome page.
  static WindowPage of_customer(qint64 cid) { return cid > 0 ? WindowPage{Kind::Customer, cid} : welcome(); }
  // The page of the key a piece of work is filed under (an answer's customer, a progress
  // line's owner): a customer above 0, the intel mode's -1, or a new card (0, or a card's
  // temporary key below -1).
  static WindowPage of_key(qint64 key);

  bool is_customer() const { return kind == Kind::Customer; }
  friend bool operator==(const WindowPage&, const WindowPage&) = default;
};

// The page on screen now.
WindowPage page_on_screen(const ChatLiveState& s);

// Whether the page a job was started from (`from`) is on screen: that page, or the page
// of the customer the job has filed its work to since (`filed_to`, above 0): a new card's
// run is its customer's from then on, and a page's run that filed a screenshot to another
// customer is his too.
bool on_screen(const ChatLiveState& s, const WindowPage& from, qint64 filed_to = 0);

// The page a card run was sent from: the customer's page it was sent on, else the
// new-card page (a send without a customer makes its page the card's).
WindowPage page_of_run(const PipelineWorker& run);
// The page of a piece of work that may be a card run: the run's page, else the page of
// its key `cid`.
WindowPage page_of_work(const QObject* work, qint64 cid);

}  // namespace vm
