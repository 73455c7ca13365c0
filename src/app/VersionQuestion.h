#pragma once

#include <QObject>

#include "net/HttpClient.h"

// The network half of the start's update check: asks the update service, on the worker's thread,
// whether a newer version is announced, and reports the answer by a signal. It holds nothing but
// its HTTP client, so a question that outlives its check can end on its own.
class CVersionQuestion final : public QObject {
    Q_OBJECT
public:
    // On the worker's thread.
    void Ask();
    // From any thread: the question fails at once.
    void Cancel() { m_client.Cancel(); }

signals:
    // Network failures and this release answer false.
    void Answered(bool newer);

private:
    CHttpClient m_client;
};
