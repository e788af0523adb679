#pragma once
// One instance writes the cards of a folder: each folder holding a card file is locked (an
// advisory lock on a file in it) by the instance that opened it.
#include <string>

// Takes the lock of the folder holding `card_path`, or finds it already held by this process.
// False only when another process holds it; a folder where no lock file can be made is not
// locked, and its writes fail on their own.
bool card_folder_lock_take(const std::string& card_path);
// Drops every lock this process holds.
void card_folder_lock_release_all();
// The name of the lock file in a card folder.
extern const char* const kCardFolderLockName;
