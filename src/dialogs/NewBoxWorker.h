#pragma once

#include <cstdint>

class CDlgNew;
class QProgressBar;

// The creation worker of the new-box dialog, run on a thread of its own once the dialog has
// filled its pending record: adds the box (creating its container), opens it, formats its volume
// as NTFS through the platform's formatting library, closes it, and ends the dialog or gives it
// back. It changes the dialog only through the dialog's queued calls; its message boxes, owned by
// the dialog, run on the GUI thread while it waits. One creation runs at a time.
void RunNewBoxWorker(CDlgNew& dialog);

// The bar the format callback moves: the callback gets no context of its own. Set by the dialog
// that owns it; ForgetFormatProgressBar clears it when that bar is still the one set.
void SetFormatProgressBar(QProgressBar* bar);
void ForgetFormatProgressBar(QProgressBar* bar);

// The format callback: progress fills the bar from 50 to 100, a "done" reporting failure marks
// the format as failed. Always goes on.
uint8_t NewBoxFormatCallback(uint32_t command, uint32_t subAction, void* actionInfo);
