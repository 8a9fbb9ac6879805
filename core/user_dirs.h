#pragma once
// The per-user folders where an installed program keeps what it remembers
// (configuration) and what it records (state), by the XDG base directory
// rules that Linux desktops follow.

#include <string>
#include <system_error>

// The values the rules read; tests give their own.
struct UserEnvironment {
    std::string xdg_config_home; // $XDG_CONFIG_HOME
    std::string xdg_state_home;  // $XDG_STATE_HOME
    std::string home;            // $HOME, else the account's home folder

    static UserEnvironment from_process();
};

// "$XDG_CONFIG_HOME/skarvel", or "~/.config/skarvel" when the variable is
// unset or not absolute (the rules ignore a relative value); empty when no
// home folder is known either.
std::string user_config_dir(const UserEnvironment& environment);
// "$XDG_STATE_HOME/skarvel", or "~/.local/state/skarvel"; as above.
std::string user_state_dir(const UserEnvironment& environment);

// Makes the folder and its missing parents; the folders it makes are the
// user's alone (0700), as the rules ask. An existing folder is left as it is.
std::error_code make_user_directory(const std::string& folder);
