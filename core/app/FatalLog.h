#pragma once
// The two outward forms of a fatal message besides standard error: an entry
// in the fatal log, "<title>_log.txt" on the user's desktop, and a message
// box shown by whatever presents dialogs (nothing until the GUI installs a
// presenter; without a display the text on standard error is all).
#include <string_view>

namespace bh {

// Appends the entry: the ctime text of now, two blanks, the text, each line
// ended by CR LF. Creates the desktop folder and the file when needed.
// False when there is no desktop folder, the title cannot name a file or the
// file cannot be written. Allocates nothing.
bool AppendFatalLog(std::string_view title, std::string_view text) noexcept;

using FatalMessageBoxPresenter = void (*)(std::string_view title, std::string_view text);
// The presenter hides the thread's windows and shows a task-modal error box
// until it is closed.
void SetFatalMessageBoxPresenter(FatalMessageBoxPresenter presenter) noexcept;
void ShowFatalMessageBox(std::string_view title, std::string_view text);

}  // namespace bh
