#pragma once

// Whether the volume \\.\X: opens: the letter is defined and points either to an existing
// folder, or to a driver device whose driver answers on its control socket.
bool VolumeOpens(char16_t letter);
