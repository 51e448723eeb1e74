#pragma once
// What the program does once before the main block: the working folder, the database
// key, the settings, the theme, the organizer name and the edition's schedules and
// dictionaries.
#include "app/startup_hooks.h"

namespace vm {

// Throws AppStop for a planned stop (lost database identity), other errors as they come.
void run_load_sequence(const StartupHooks& hooks);

// The edition's schedule sync and dictionaries as the load does them (no edition: nothing
// synced, empty dictionaries).
void load_edition_at_start(const StartupHooks& hooks);
// The same for the edition just chosen in the guide.
void load_edition_after_guide(const StartupHooks& hooks);

}  // namespace vm
