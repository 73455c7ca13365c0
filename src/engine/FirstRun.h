#pragma once

// True when the manager runs for the first time on this computer. Marks the computer at once
// (InitFlag = 1), so the first-run prompt that follows is shown once even if it is cancelled.
[[nodiscard]] bool IsFirstRun();
