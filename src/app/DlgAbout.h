#pragma once

#include "skin/SkinDialog.h"

// The About box of the main window: the product line, the maker and its web site, and OK.
class CDlgAbout final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kIdOkButton = 1;

    explicit CDlgAbout(QWidget* owner);
};
