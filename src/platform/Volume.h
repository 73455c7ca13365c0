#pragma once

// Whether the volume \\.\X: opens: the letter is defined and points either to an existing
// folder, or to a driver device whose driver answers on its control socket. A device whose
// driver does not take the connection in time counts as open: it is in use, not free.
bool VolumeOpens(char16_t letter);
