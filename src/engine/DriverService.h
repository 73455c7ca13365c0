#pragma once

// Copies the driver file into the system's driver folder when it is not there yet, creates the
// driver service "tessdrv" or opens the existing one, and starts it. True when the service runs.
// Failures to reach the service manager or the service are logged and shown to the user.
[[nodiscard]] bool InstallDriverService();

// Writes KestrovaDeviceNumber = 0 under the manager's key; registry failures have no effect.
void ResetDeviceNumber();
