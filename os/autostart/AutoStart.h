#pragma once
// The program's entry for starting with the user's session: an XDG
// autostart desktop entry, "$XDG_CONFIG_HOME/autostart/<app name>.desktop"
// ($HOME/.config when XDG_CONFIG_HOME is not set), whose command line is the
// executable, the configuration folder and the extra arguments.
#include <string>
#include <vector>

#include "files/path/ComponentPath.h"

namespace bh {

// The entry's file.
std::string AutoStartEntryPath();
// One argument quoted for a desktop entry's Exec key: plain when it holds
// only safe characters, else in double quotes with ", `, $ and \ escaped;
// "%" is doubled in any case.
std::string QuoteDesktopArgument(const std::string& argument);
// The entry's text for the command line `arguments` (the executable first).
std::string AutoStartEntryText(const std::vector<std::string>& arguments);

// Writes the entry (replacing it through a temporary file) for this
// executable, started on `configFolder` with the extra arguments (blank
// separated, as the settings build them). False when it cannot be written.
bool RegisterAutoStart(const std::string& extraArguments, const ComponentPath& configFolder);
// Removes the entry; true when none is left.
bool RemoveAutoStart();

}  // namespace bh
