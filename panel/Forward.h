#pragma once
// Class declarations of the control panel's windows, which sit on the GUI
// toolkit and are wired up by the application's start-up.

namespace bh {}  // namespace bh
