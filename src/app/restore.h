#pragma once
// The restore's swap of the database file, and what a start does about one that was cut short.
//
// Files beside the live database: the staged copy of the chosen backup (".restore.tmp"), the
// safety copy of the replaced database (".before-restore", with its log when it had one), and the
// journal (".restore-journal"), which exists from the moment the safety copy is whole until the
// swap is done or undone. While the journal exists the staged copy tells which: present, the live
// file is still the old one; gone, it has been renamed over the live file in one step.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace domus {

// A usable backup: the SQLite header, the five tables every version has, and the engine's full
// check of every page. The error is the user's message.
Status validateSQLiteFile(const std::string& path);

// How a swap ended.
enum class Swap {
  Done,       // the staged file is the live database, with no log of the old one beside it
  OldKept,    // nothing changed, or the change was undone: the old database is live, whole
  Unsettled,  // neither could be finished now; the next start finishes the undo (journal kept)
};

// Puts the staged file in place of the closed live database. error tells why when not Done.
Swap swapInDatabase(const std::string& live, const std::string& staged, Error& error);

// Finishes or undoes a swap cut short by a crash. Run before the store opens on live.
Status settleInterruptedRestore(const std::string& live);

// Test seam: called after each step of a restore with the step's name. Returning false stops the
// restore right there and leaves everything as it is, as a crash at that moment would.
void setRestoreStepHookForTesting(std::function<bool(std::string_view)> hook);
// For the restore's own steps outside the swap: true when the seam asks to stop after this one.
bool stopAfterRestoreStep(std::string_view step);

}  // namespace domus
