#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The program's own log file (UTF-16LE) as text.
inline QString LogText() {
    QFile file(qEnvironmentVariable("KESTROVA_APP_FOLDER") + "/log/log.log");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2);
}
