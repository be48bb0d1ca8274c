// The user's home folder and the "~" a user types for it: a folder typed as
// "~/notes" means the notes folder in the home folder, as in a shell. Reads
// the environment and the account database on each call; nothing is cached.
// Safe on any thread (the account lookup uses the reentrant call).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lorvane {

// $HOME when it is set and not empty, else the home folder of the process's
// account; nothing when neither is known.
std::optional<std::filesystem::path> home_folder();

// The typed path with a leading "~" alone or followed by "/" standing for
// the home folder ("~" gives the home folder, "~/a" the home folder's "a").
// Any other text ("~user", "a/~", "~x") is the path as typed. Nothing when
// the text needs the home folder and no home folder is known: a folder
// literally named "~" is never what the user meant.
std::optional<std::filesystem::path> expand_home(std::string_view typed);

// How the account's home folder is found: the account database by default.
// Tests put in a lookup that finds none (a process whose account has no
// entry); a null lookup puts the default back. Returns the lookup it
// replaces; safe on any thread.
using AccountHomeLookup = std::optional<std::filesystem::path> (*)();
AccountHomeLookup set_account_home_lookup(AccountHomeLookup lookup);

}  // namespace lorvane
