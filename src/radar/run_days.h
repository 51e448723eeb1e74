#pragma once
// The radar's run-day record: which (exhibition, industry key) pairs were started on a
// radar day, so one pair costs at most one paid search a day. Keys are exact texts.
// The record never blocks on doubt: unreadable means "not started", and a mark that
// cannot be written leaves the pair unmarked.
//
// A start claims its pair in the name of this run of the program; the claim becomes the
// day's run once its search has answered (settled). A claim that another run of the
// program left unsettled is no run of the day: that run ended before its answer came (it
// was killed, the machine went down), since only one program at a time opens the
// database. A stop of the run takes its claim back.
#include <QString>

#include "db/db.h"

namespace vm {

// True when the pair was run on `run_date` ("yyyy-MM-dd"): its claim is settled, or this
// program's own. Any error gives false, silently.
bool _radar_ran_today(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry);

// Claims the pair on `run_date` for this program, stamped with Beijing's present moment;
// the first claim of a day stays, unless an ended run left it unsettled. Under
// DB_WRITE_LOCK, on a connection with no open transaction, so the commit carries the
// mark alone. A failure prints one line and returns; nothing reaches the caller. True
// when this call wrote the claim.
bool _radar_mark_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry);

// Takes back this program's claim of a pair whose search brought no usable answer (the
// vendor failed, answered nothing, or the run stopped before the answer): such a start
// bought nothing, and the next start may search again. Same lock and transaction rules
// and the same one-line failure report as the mark.
void _radar_unmark_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry);

// This program's claim of the pair has had its answer: the day counts as run for every
// later start, whatever program makes it. Same rules as the mark.
void _radar_settle_run(DbConnection& conn, const QString& run_date, const QString& ex_name, const QString& industry);

// Tests stand for another run of the program (a process that has ended) with another
// name; the empty text gives this process its own again.
void _set_radar_claim_owner_for_tests(const QString& owner);

}  // namespace vm
