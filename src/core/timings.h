#pragma once
// Every long wait of the program (retry pauses, race windows, watchdogs, budgets)
// comes from this one struct, so tests can run the program with short waits.
// The defaults are the program's real values. Each area keeps its own block.
#include <chrono>

namespace vm {

using ms = std::chrono::milliseconds;

struct Timings {
  // --- clock
  ms clock_connect_timeout{3000};
  ms clock_read_timeout{3000};

  // --- database
  ms db_connect_busy_timeout{15000};  // pooled opening: set-up statements may wait this long
  ms db_busy_timeout{1500};           // every later statement on a pooled connection
  ms db_open_retry_pause{200};        // between attempts to open a connection
  ms db_schema_busy_timeout{10000};   // the schema run's own connection
  ms db_verify_busy_timeout{5000};    // verification of a snapshot or a converted file
  ms hub_busy_timeout{5000};          // a read of the public company directory waits for a writer
  ms db_lock_poll{50};                // a waiting thread wakes this often to measure its wait
  ms db_lock_wait_warn{1000};         // a wait longer than this is announced
  ms db_lock_hold_warn{1000};         // a hold longer than this is reported on release
  ms db_lock_stall_warn{5000};        // a wait this long is announced as a suspected hang
  ms db_lock_dead_warn{10000};        // a wait this long is announced as a hang
  ms db_lock_dump_warn{3000};         // a wait this long prints the holder's stack
  ms db_lock_dump_spacing{60000};     // at most one stack print in this time, process-wide

  // --- customer records
  ms facts_locked_retry_pause{350};  // a fact write that met a locked database tries again after this

  // --- AI gateway
  ms ds_error_pause{1000};         // pause after a failed attempt or an unreadable answer
  ms zhipu_timeout{15000};         // the second vendor's text model, connect and each wait
  ms net_probe_timeout{3000};      // the local-network probe
  ms tool_search_timeout{45000};   // one web search asked for by the model
  ms stream_timeout{180000};       // the streaming writer, connect and each wait
  ms stream_slow_notice{90000};    // notice when no answer character has come yet
  ms stream_hard_kill{120000};     // forced end when still no answer character
  ms web_search_timeout{15000};    // one evidence search
  ms vision_zhipu_timeout{30000};  // screenshot reading by the second vendor
  ms vision_ds_timeout{45000};     // screenshot reading by the first vendor
  ms vision_head_start{6000};      // the second vendor's head start in the race
  ms vision_race_wait{45000};      // the wait for the first vendor after the head start
  ms vision_transcribe_wait{40000};  // the wait for the second vendor alone (transcription)
  ms text_model_timeout{45000};    // card fields from recognised text
  ms batch_grace{5000};            // extra wait of a page batch past its total time-out

  // --- sales material: picture recognition
  ms material_ocr_busy_pause{2000};      // after a 429 or 5xx answer, before the one retry
  ms material_ocr_error_pause{1000};     // after a failed request, before the last attempt
  ms material_ocr_zhipu_timeout{60000};  // the free engine, connect and each wait
  ms material_ocr_ds_timeout{90000};     // the paid re-check, connect and each wait
  ms material_map_timeout{60000};        // a booth map's one request

  // --- card pipeline
  ms research_budget{90000};          // a research agent's whole time, from its construction
  ms research_query_timeout{15000};   // the AI request for search queries (confirmation and dig)
  ms research_judge_timeout{30000};   // the AI judge of the confirmation
  ms research_deep_timeout{45000};    // the AI service's deep research, each attempt
  ms research_page_timeout{15000};    // one page fetch of the dig
  ms research_pages_total{22000};     // all page fetches of the dig
  ms pipeline_user_wait{90000};       // a card run waits this long for a typed full name
  ms pipeline_prefetch_wait{25000};   // the search stage waits this long for the early research

  // --- answer stream
  ms stream_flush{80};           // the page shows a streamed answer this long after a piece
  ms draft_text_guard{150000};   // a report that brings no answer text this long has failed
  ms follow_up_delay{2000};      // the follow-up timing runs this long after an answer is shown

  // --- radar
  ms radar_debounce{1000};     // a burst of context switches starts one run, this long after the last
  ms radar_watchdog{900000};   // a run not ended this long after its start counts as failed
  ms welcome_rotate{7200000};  // the greeting page's intel chips move on this often
  ms manual_parse_reset{60000};  // a pasted-article parse still marked running this long may be replaced
  ms source_rotation{5000};    // the source hub shows the next followed source this often
  ms source_fetch_timeout{20000};  // the source hub's recommendation request, connect and each wait
  ms manual_ok_hold{3000};     // the article dialog's button stays disabled this long after a hand-off

  // --- customer tree
  ms tree_click_debounce{150};  // a clicked customer opens this long after the last customer click
  ms tree_drop_guard{500};      // a drop this soon after the last one is refused
  ms tree_drop_move_delay{10};  // an accepted drop moves its customer this long after

  // --- window and features
  ms paste_save_exit_wait{10000};  // a pasted image still being written when its owner goes
  ms toast_release_delay{300};     // notices held while minimised show this long after the restore
  ms window_close_wait{5000};      // the close waits this long for the window's threads to end
  ms exit_pool_wait{2000};  // after the close, the shared pool's short jobs get what is left of its wait, at most this
  ms restart_lock_wait{30000};  // a restarted program waits this long for the old process to end
  ms db_setup_exit_wait{5000};  // a closing window waits this long for the database set-up
  ms temperature_recalc_start_delay{45000};  // the first all-customer temperature run after the window is built
  ms upload_orphan_cleanup_delay{65000};  // the clean-up of old unreferenced uploads, after the snapshot pass
  ms industry_notice_delay{500};  // the industry notice of a card run shows this long after its signal

  // --- working context
  ms ctx_tab_lazy_load{10};      // a tab switch reopens the industry's customer after this
  ms ctx_refresh_delay{300};     // a followed customer's tree rebuild and radar request
  ms search_debounce{300};       // the customer search waits for typing to pause this long
  ms config_save_debounce{500};  // the debounced settings save, after the last request
  ms tab_switch_save_delay{3000};  // the settings save after an industry tab switch

  // --- message sending
  ms watchdog_interval{5000};       // the stall watchdog looks at the running work this often
  ms watchdog_stream_limit{45000};  // an answer streaming without a sign of life this long is reported
  ms watchdog_work_limit{90000};    // other work without a sign of life this long is reported
  ms watchdog_repeat{30000};        // a stall still lasting is reported again after this
  ms intel_search_watchdog{180000};  // the intel assistant's search unlocks itself after this
  ms quote_check_timeout{12000};    // the short AI check for the customer's own words

  // --- customer snapshot files
  ms snapshot_debounce{1500};          // a customer's file is written this long after its last change
  ms auto_migrate_delay{5000};  // the re-filing check after a mode change, after the window is built
  ms snapshot_reconcile_delay{60000};  // the start-up check of the snapshot folder, after the window is built

  // --- settings dialog
  ms balance_query_timeout{5000};  // the balance request: connecting, and every wait for data

  // --- exhibitor roster
  ms peer_queue_pause{1500};  // the profile queue rests this long after each lookup

  // --- background enrichment
  ms enrich_tick_interval{180000};  // the enrichment looks for a queued customer this often
  ms enrich_probe_timeout{2000};    // the connect to the first AI vendor before a run
  ms enrich_peer_refresh{1500};     // the archive centre's peer card and state pill

  // --- ammo block dialog
  ms ammo_copy_raw_label{1200};     // "✓ 已复制" stays this long on the raw copy button
  ms ammo_copy_saying_label{2000};  // "✓ 已复制并记录" stays this long on the line's copy button
  ms ammo_saying_timeout{60000};    // the sales-line rewrite request, connect and each wait
};

// The timings in force; tests replace them with `set_timings`.
const Timings& timings();
void set_timings(const Timings& t);

}  // namespace vm
