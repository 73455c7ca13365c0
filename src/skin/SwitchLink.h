#pragma once

#include "skin/LinkLabel.h"

// A link whose click runs a settings action instead of opening its URL. The action is chosen by
// the link's control id (its object name), by whoever connects to Activated.
class CSwitchLink final : public CLinkLabel {
    Q_OBJECT
public:
    explicit CSwitchLink(QWidget* parent = nullptr);

    int ControlId() const;

signals:
    void Activated(int controlId);

protected:
    void OnClicked() override;
};
