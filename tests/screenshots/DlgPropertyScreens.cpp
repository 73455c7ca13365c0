// The properties dialog of a closed box with a preferred letter.
#include "Screenshots.h"
#include "dialogs/DlgProperty.h"

namespace {

const CScreenshot kPropertyDialog("property-dialog", [] {
    SafeBox box;
    box.name = u"工作资料";
    box.sizeMB = 200;
    box.path = u"C:\\Qel Kestrova\\工作资料.kva";
    box.driveLetter = u'K';
    box.description = u"2025 年的工作文档";
    CDlgProperty dialog(box);
    return Photograph(dialog);
});

}  // namespace
