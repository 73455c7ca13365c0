#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The program's own log file (UTF-16LE) as text, in the person's state folder.
inline QString LogText() {
    QFile file(qEnvironmentVariable("XDG_STATE_HOME") + "/kestrova/log/log.log");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2);
}
